// The word screen's alerts: each one's words, tag and buttons, what each answer asks of the
// screen, one alert at a time, the password prompt (never logged) and the support address.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <optional>
#include <string>
#include <vector>

#include "appbase/console-log.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/files/text-entry-screen.h"
#include "app/ui/ui-utils.h"
#include "app/ui/url-opener.h"
#include "app/wordproc/document-alerts.h"
#include "browser-fakes.h"
#include "qt-test-env.h"

namespace test_document_alerts {

using A = PagewellAlertAction;

TEST(DocumentAlerts, WordsTagsAndButtons) {
    // Each row sets a request built by PagewellAlerts beside the values expected in it.
    // continueFind takes the tag itself and picks its words from it: 11 and 15 speak of the end of
    // the selection, 14 of the end of the document.
    const struct {
        AlertRequest request;
        int tag;
        const char* title;
        const char* message;
        std::vector<std::string> buttons;
    } cases[] = {
        {PagewellAlerts::corruptFile(),
         18,
         "Error",
         "This document is corrupted and cannot be opened.  Opening this document in Microsoft "
         "Word and performing a Save As to a new filename may fix the problem.",
         {"OK"}},
        {PagewellAlerts::unsupportedPassword(),
         1000,
         "Password Protection",
         "This file is protected by a password in a way that this version of Ostrane cannot "
         "open.",
         {"OK"}},
        {PagewellAlerts::unsupportedRtf(),
         19,
         "Invalid Format",
         "This file is a rich text file with a DOC extension and cannot be opened. On your "
         "desktop computer, please save this file as a valid document or change the extension "
         "to RTF.",
         {"Support", "OK"}},
        {PagewellAlerts::unexpectedErrorOnOpen(0x07370307),
         1000,
         "Unexpected Error",
         "The document could not be opened: a fast-saved piece names formatting the document "
         "does not hold.",
         {"OK"}},
        {PagewellAlerts::recovery(),
         17,
         "Attempt Data Recovery?",
         "A serious error occurred the last time this file was open.  Would you like to attempt "
         "to recover your unsaved changes?",
         {"No", "Yes"}},
        {PagewellAlerts::unsuspensionConflict(),
         5,
         "Attempt Data Recovery?",
         "This document has been changed by another program.  Would you like to attempt to "
         "recover your unsaved changes?",
         {"No", "Yes"}},
        {PagewellAlerts::badTempFiles(),
         6,
         "Cannot Unsuspend Document",
         "The temp files required to unsuspend this document are missing or damaged. The "
         "document will be opened in its currently saved state.",
         {"OK"}},
        {PagewellAlerts::unsavedChanges(),
         7,
         "Unsaved Changes",
         "A document was not closed properly the last time.  Reopen that file?",
         {"No", "Yes"}},
        {PagewellAlerts::readOnlyWarning(),
         4,
         "Read Only",
         "This file is read only.  You must save your changes into a new file.",
         {"Cancel", "OK"}},
        {PagewellAlerts::nothingToUndo(), 0, "Nothing To Undo", "", {"Cancel"}},
        {PagewellAlerts::findNotFound(),
         0,
         "",
         "Finished searching the document.\nText not found.",
         {"OK"}},
        {PagewellAlerts::findFinished(), 0, "", "Finished searching the document.", {"OK"}},
        {PagewellAlerts::replaceAllFinished(12),
         0,
         "Replace All Complete",
         "Made 12 replacements.",
         {"OK"}},
        {PagewellAlerts::findFieldEmpty(),
         0,
         "Find field is empty.",
         "Please enter text into the find field.",
         {"OK"}},
        {PagewellAlerts::continueFind(11),
         11,
         "Continue Find",
         "Reached end of selection.  Search the rest of the document?",
         {"No", "Yes"}},
        {PagewellAlerts::continueFind(14),
         14,
         "Continue Find",
         "End of document reached.  Continue searching the document?",
         {"No", "Yes"}},
        {PagewellAlerts::continueFind(15),
         15,
         "Continue Find",
         "Reached end of selection.  Search the rest of the document?",
         {"No", "Yes"}},
        {PagewellAlerts::commandFailed(0x0737031E),
         0,
         "Error",
         "The command could not be completed: a property list stored in the Data stream cannot "
         "be merged in memory.",
         {"OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.request.style, AlertRequest::Style::kAlert);
        EXPECT_EQ(c.request.tag, c.tag);
        EXPECT_EQ(c.request.title, c.title);
        EXPECT_EQ(c.request.message, c.message);
        EXPECT_EQ(c.request.buttons, c.buttons);
        // Index 0 is the cancel button whatever its label: No in a question, Cancel in the
        // read-only warning, Support in the rich text alert and OK where it stands alone.
        EXPECT_EQ(c.request.cancelIndex, 0);
        // Return answers a question with the Yes that keeps the work or goes on.
        if (c.buttons == std::vector<std::string>{"No", "Yes"})
            EXPECT_EQ(c.request.defaultIndex, 1);
    }
    EXPECT_TRUE(PagewellAlerts::nothingToUndo().slideIn);
}

// PagewellAlertActionFor maps a tag, a button and the new-document flag to an action without any
// alert on screen, so the whole mapping can be checked as a table.
TEST(DocumentAlerts, WhatEachAnswerAsks) {
    const struct {
        int tag;
        // Buttons count from 0 in the order the request lists them, so for tag 17 (No, Yes) button
        // 1 is Yes and asks for recovery. kAlertDismissed means that no button was pressed. It is
        // not the same as the cancel button: for tag 17, No abandons the changes while a dismissal
        // asks nothing, so unsaved work is not given up by accident. For tag 18 both close the
        // document.
        int button;
        // The flag shifts the answers of the unsaved changes sheet, tag 3000. For an existing
        // document buttons 1 and 2 are Save and Save As; a new document has no plain Save, so
        // button 1 is already Save As and button 2 asks nothing.
        bool newDocument;
        A action;
    } cases[] = {
        {18, 0, false, A::kForceClose},
        {18, kAlertDismissed, false, A::kForceClose},
        {1000, 0, false, A::kForceClose},
        {19, 0, false, A::kForceClose},
        {19, 1, false, A::kForceClose},
        {17, 0, false, A::kAbandonChanges},
        {17, 1, false, A::kPerformRecovery},
        {17, kAlertDismissed, false, A::kNothing},
        {5, 0, false, A::kAbandonChanges},
        {5, 1, false, A::kPerformRecovery},
        {7, 0, false, A::kDiscardRecordAndOpen},
        {7, 1, false, A::kReopenRecordedDocument},
        {7, kAlertDismissed, false, A::kNothing},
        {4, 0, false, A::kNothing},
        {4, 1, false, A::kSaveReadOnlyAs},
        {4, kAlertDismissed, false, A::kNothing},
        {6, 0, false, A::kNothing},
        {11, 1, false, A::kFindNext},
        {12, 1, false, A::kFindNext},
        {13, 1, false, A::kReplace},
        {14, 1, false, A::kReplace},
        {15, 1, false, A::kReplaceAll},
        {16, 1, false, A::kReplaceAll},
        {11, 0, false, A::kNothing},
        {16, 0, false, A::kNothing},
        {3000, 0, false, A::kSheetDiscardChanges},
        {3000, 1, false, A::kSheetSave},
        {3000, 2, false, A::kSheetSaveAs},
        {3000, 3, false, A::kNothing},
        {3000, 0, true, A::kSheetDiscardChanges},
        {3000, 1, true, A::kSheetSaveAs},
        {3000, 2, true, A::kNothing},
        {3000, kAlertDismissed, false, A::kNothing},
        {42, 1, false, A::kNothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "tag " << c.tag << " button " << c.button << (c.newDocument ? " new" : ""));
        EXPECT_EQ(PagewellAlertActionFor(c.tag, c.button, c.newDocument), c.action);
    }
}

// Keeps the callback given to Ask until the test calls Reply, so a test can act while the prompt
// is still up.
struct FakePrompt : IPasswordPrompt {
    void Ask(const PasswordPromptRequest& r, Answer a) override {
        request = r;
        answer = std::move(a);
        ++asked;
    }
    void Close() override { ++closed; }
    // Answers the waiting prompt; nullopt stands for a cancelled one. An Ask must be outstanding,
    // since calling an empty std::function throws.
    void Reply(std::optional<std::string> text) {
        // The callback is moved out and the member cleared before the call, so a callback that
        // asks again can store its new answer without replacing the function that is running.
        Answer a = std::move(answer);
        answer = nullptr;
        a(std::move(text));
    }
    PasswordPromptRequest request;
    Answer answer;
    int asked = 0;
    int closed = 0;
};

struct FakeUrls : IUrlOpener {
    // Only records the address. The completion callback is not called, so no test may wait for it.
    void Open(const std::string& url, std::function<void(bool)>) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

struct Answer {
    int tag;
    int button;
    A action;
    // What isShowing() said during the callback. It tells alerts that answer after they are
    // dismissed from those that answer while still up.
    bool showingWhenAnswered;
};

struct DocumentAlertsShown : ::testing::Test {
    RecordingAlerts alerts;
    FakePrompt prompt;
    MemoryUserDefaults settings;
    FakeUrls urls;
    std::vector<Answer> answers;
    std::vector<std::string> passwords;
    int cancels = 0;
    // Must stay the last member. Make() hands out references and pointers to the members above,
    // which are built before it in declaration order and destroyed after it.
    std::unique_ptr<DocumentAlerts> screen = Make();

    std::unique_ptr<DocumentAlerts> Make() {
        DocumentAlerts::Handlers handlers;
        // The lambda looks up screen when it is called, since the member is not yet assigned while
        // Make() runs. It must not fire while screen is null, and for a second DocumentAlerts it
        // would still report on the one held in the fixture.
        handlers.answered = [this](int tag, int button, A action) {
            answers.push_back({tag, button, action, screen->isShowing()});
        };
        handlers.passwordAccepted = [this](std::string p) { passwords.push_back(std::move(p)); };
        handlers.passwordCancelled = [this] { ++cancels; };
        return std::make_unique<DocumentAlerts>(alerts, prompt, &settings, &urls,
                                                std::move(handlers));
    }
};

// While one alert is up, a second one that needs an answer is queued, and a reported error or a
// find notice is discarded. Pressing a button on the first brings up the queued one.
TEST_F(DocumentAlertsShown, OneAtATimeQuestionsWaitNoticesGo) {
    screen->showRecoveryAlert();
    screen->showCorruptFileAlert();   // waits
    screen->handleError(0x07370103);  // dropped
    screen->showFindNotFoundDialog(); // dropped
    EXPECT_EQ(alerts.OpenCount(), 1u);
    // pending() counts only the alerts in the queue, not the one on screen: of the four calls
    // above, one is shown, one waits and two are gone.
    EXPECT_EQ(screen->pending(), 1u);
    ASSERT_TRUE(alerts.PressTagged(17, 1));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].action, A::kPerformRecovery);
    EXPECT_FALSE(answers[0].showingWhenAnswered); // after dismissal
    // The waiting one comes up now.
    EXPECT_EQ(alerts.OpenCount(), 1u);
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->tag, 18);
    ASSERT_TRUE(alerts.Press(0));
    EXPECT_EQ(answers.back().action, A::kForceClose);
    EXPECT_FALSE(screen->isShowing());

    // A reported error is one alert, however often it is reported.
    screen->handleError(0x07370103);
    // Arrives while the alert for the first code is up and is discarded, so a single press leaves
    // nothing showing.
    screen->handleError(0x07370104);
    EXPECT_EQ(alerts.OpenCount(), 1u);
    ASSERT_TRUE(alerts.Press(0));
    EXPECT_FALSE(screen->isShowing());
    screen->showUnsavedChangesSheet(false);
    EXPECT_EQ(alerts.Last()->tag, kTagUnsavedChangesSheet);
    EXPECT_EQ(alerts.Last()->style, AlertRequest::Style::kActionSheet);
}

// The continue dialogs call the handler first and go away afterwards, the reverse of the recovery
// alert. The handler therefore still sees isShowing() as true, and it turns false by the time
// Press returns.
TEST_F(DocumentAlertsShown, ContinueDialogsAnswerBeforeTheyGo) {
    screen->showReplaceAllPastEndOfDocumentDialog();
    ASSERT_TRUE(alerts.Press(1));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].tag, 16);
    EXPECT_EQ(answers[0].action, A::kReplaceAll);
    EXPECT_TRUE(answers[0].showingWhenAnswered);
    EXPECT_FALSE(screen->isShowing());
    screen->showFindPastEndOfSelectionDialog();
    ASSERT_TRUE(alerts.Press(0));
    // A No is reported too, as kNothing. Had no answer arrived, the last entry would still be
    // kReplaceAll from the first dialog.
    EXPECT_EQ(answers.back().action, A::kNothing);
}

// The same button index means different things in the two forms of the sheet, so the screen has to
// remember which form it showed and pass that on when the answer comes.
TEST_F(DocumentAlertsShown, SheetAnswersFollowItsForm) {
    screen->showUnsavedChangesSheet(true);
    ASSERT_TRUE(alerts.Press(1));
    EXPECT_EQ(answers.back().action, A::kSheetSaveAs);
    screen->showUnsavedChangesSheet(false);
    ASSERT_TRUE(alerts.Press(1));
    EXPECT_EQ(answers.back().action, A::kSheetSave);
}

TEST_F(DocumentAlertsShown, PasswordReachesTheScreenAndNoLog) {
    // Capturing starts before the prompt is shown, so the check at the end covers the lines logged
    // while the password is entered, delivered, cancelled and followed by an error.
    ConsoleCapture log;
    screen->showPasswordDialog();
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(prompt.request.title, "Enter Password");
    EXPECT_EQ(prompt.request.prompt, "Enter Password To Open File");
    EXPECT_EQ(prompt.request.placeholder, "password");
    screen->showUnsavedChangesAlert(); // waits for the prompt
    // The password prompt takes the single place on screen just as an alert does, so the unsaved
    // changes alert is held back until the reply.
    EXPECT_EQ(alerts.OpenCount(), 0u);
    prompt.Reply(std::string("tika-secret"));
    EXPECT_EQ(passwords, std::vector<std::string>{"tika-secret"});
    EXPECT_EQ(alerts.OpenCount(), 1u);
    // Clears the alert that the reply let through; otherwise the second prompt would find the
    // place taken.
    ASSERT_TRUE(alerts.Press(0));
    screen->showPasswordDialog();
    // No text at all is a cancel. It goes to passwordCancelled and leaves passwords as it was.
    prompt.Reply(std::nullopt);
    EXPECT_EQ(cancels, 1);
    screen->handleError(0x07370302);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("tika-secret"), std::string::npos) << line;
}

TEST_F(DocumentAlertsShown, SupportOpensOnlyAWebAddressFromTheSettings) {
    // A null address stands for a setting that is absent. Button 0 is Support and button 1 is OK,
    // so the fifth row shows that a usable address is not opened unless Support is pressed. Of the
    // schemes tried, only http and https reach the opener; file, javascript and mailto do not.
    const struct {
        const char* address;
        int button;
        bool opened;
    } cases[] = {
        {nullptr, 0, false},
        {"", 0, false},
        {"https://support.example.org/rtf", 0, true},
        {"http://support.example.org/rtf", 0, true},
        {"https://support.example.org/rtf", 1, false},
        {"file:///etc/passwd", 0, false},
        {"javascript:alert(1)", 0, false},
        {"mailto:help@example.org", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address ? c.address : "(unset)");
        if (c.address)
            settings.Set(kPagewellSupportAddressKey, c.address);
        else
            settings.Remove(kPagewellSupportAddressKey);
        // The opener and the settings are shared by all rows, so each row starts by replacing or
        // removing the address and emptying the list.
        urls.opened.clear();
        screen->showUnsupportedRtf();
        ASSERT_TRUE(alerts.Press(c.button));
        EXPECT_EQ(urls.opened.size(), c.opened ? 1u : 0u);
        // The document closes whichever button is pressed and whether or not an address was
        // opened.
        EXPECT_EQ(answers.back().action, A::kForceClose);
    }
}

// Destroying the screen takes down the open alert, drops the queued one without showing it, and
// calls no handler, so an owner that is going away gets no late answer.
TEST_F(DocumentAlertsShown, GoingAwayTakesDownWithoutAnswering) {
    screen->showRecoveryAlert();
    screen->showBadTempFilesAlert();
    screen.reset();
    EXPECT_EQ(alerts.OpenCount(), 0u);
    EXPECT_TRUE(answers.empty());
    // A second screen over the same fakes covers the password prompt. The first never showed one,
    // so the single Close() counted below comes from this screen's destruction.
    auto again = Make();
    again->showPasswordDialog();
    again.reset();
    EXPECT_EQ(prompt.closed, 1);
}

TEST(NavigatorPasswordPrompt, SecureFieldAndAnswers) {
    // The prompt builds real Qt widgets, which need an application object to exist first.
    app_test::EnsureQtApp();
    browser_fakes::FakeNavigator navigator;
    ManualScheduler scheduler;
    NavigatorPasswordPrompt prompt(navigator, scheduler);
    std::vector<std::optional<std::string>> answers;
    prompt.Ask(PagewellPasswordPrompt(),
               [&](std::optional<std::string> text) { answers.push_back(std::move(text)); });
    // The cast gives null both when nothing is presented and when another kind of screen is, and
    // the check below stops the test before the pointer is used.
    auto* screen = dynamic_cast<TextEntryViewController*>(navigator.Modal());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->ScreenTitle(), "Enter Password");
    EXPECT_EQ(screen->prompt(), "Enter Password To Open File");
    QLineEdit* field = screen->textField();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText().toStdString(), "password");
    EXPECT_TRUE(field->isClearButtonEnabled());
    // The two hints ask an on-screen keyboard not to offer word predictions, and not to capitalise
    // the first letter, which would alter the password.
    EXPECT_TRUE(field->inputMethodHints() & Qt::ImhNoPredictiveText);
    EXPECT_TRUE(field->inputMethodHints() & Qt::ImhNoAutoUppercase);
    field->setText("tika");
    // Accepting both dismisses the screen and delivers the text, once.
    screen->ok();
    EXPECT_EQ(navigator.Modal(), nullptr);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::optional<std::string>("tika"));

    prompt.Ask(PagewellPasswordPrompt(),
               [&](std::optional<std::string> text) { answers.push_back(std::move(text)); });
    // The prompt can be used again after an answer, but it presents a new screen, so the pointer
    // has to be fetched again.
    screen = dynamic_cast<TextEntryViewController*>(navigator.Modal());
    ASSERT_NE(screen, nullptr);
    screen->textField()->setText("typed");
    screen->cancel();
    ASSERT_EQ(answers.size(), 2u);
    // Tests whether the optional holds a value: cancelling gives nullopt, and the text already
    // typed is not passed on.
    EXPECT_FALSE(answers[1]);
    EXPECT_EQ(navigator.Modal(), nullptr);
}

} // namespace test_document_alerts
