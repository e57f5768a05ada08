// The word screen's file commands and tools on the real engine: Send with and without unsaved
// changes, Open In, full screen, and the undo/redo control with the undo manager's
// notifications; and the screen's widgets they reach.
#include "app/controls/fade.h"
#include "app/controls/info-bubble.h"
#include "app/controls/popup-toolbar.h"
#include "app/ui/document-hand-over.h"
#include "app/ui/mailer.h"
#include "app/ui/qt-scheduler.h"
#include "app/ui/ui-utils.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/pagewell-document-commands-view.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-document-toolbar.h"
#include "app/wordproc/pagewell-view.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace word_file_commands_test {

using word_screen_driver::ScreenDriver;
using word_screen_driver::World;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// Keeps what each composer was given, the attachment's bytes read when it was handed over.
class RecordingMailer : public IMailer {
public:
    struct Sent {
        MailMessage message;
        std::string bytes;
    };
    MailAvailability Availability() const override { return availability; }
    void Compose(const MailMessage& message,
                 std::function<void(MailResult, const std::string&)> done) override {
        Sent sent{message, {}};
        if (message.attachments.size() == 1)
            sent.bytes = ReadAll(message.attachments[0].path);
        this->sent.push_back(sent);
        done(answer, answerError);
    }
    MailAvailability availability = MailAvailability::Available;
    MailResult answer = MailResult::Sent;
    std::string answerError;
    std::vector<Sent> sent;
};

class RecordingHandOver : public IDocumentHandOver {
public:
    bool HandOver(const std::string& path, const std::string& mimeType) override {
        given.push_back(path + " " + mimeType);
        return true;
    }
    std::vector<std::string> given;
};

/// The widgets' side as a log of calls.
class RecordingCommandsView : public IPagewellCommandsView {
public:
    void SetToolbarHidden(bool hidden, bool) override {
        log.push_back(hidden ? "toolbar hidden" : "toolbar shown");
    }
    void SetExitFullScreenButtonHidden(bool hidden, bool) override {
        log.push_back(hidden ? "exit hidden" : "exit shown");
    }
    void ShowInfoBubble(const std::string& title, const std::string&, const std::string&,
                        controls::PointF) override {
        log.push_back("bubble " + title);
    }
    void DismissInfoBubble() override { log.push_back("bubble dismissed"); }
    void ShowSelection(bool bottomBias, bool animated) override {
        log.push_back(std::string("show selection ") + (bottomBias ? "end" : "start") +
                      (animated ? " animated" : ""));
    }
    void TextWillChange() override { log.push_back("text will change"); }
    void TextDidChange() override { log.push_back("text did change"); }
    std::vector<std::string> log;
};

/// A navigator that keeps the navigation bar's state.
class BarNavigator : public word_screen_driver::CountingNavigator {
public:
    void SetNavigationBarHidden(bool hidden, bool) override {
        log.push_back(hidden ? "bar hidden" : "bar shown");
    }
    std::vector<std::string> log;
};

/// Logs the undo control's states; lays nothing out.
class UndoStateView : public IPagewellDocumentView {
public:
    RectF VisibleBounds() const override { return {0, 0, 320, 480}; }
    SizeF ContentSize() const override { return {}; }
    void SetContentSize(SizeF) override {}
    void SetContentOffset(double, double) override {}
    void SetTileSize(SizeF) override {}
    void ReloadTiles() override {}
    void SetZoomLimits(double, double) override {}
    std::vector<PagewellVisibleTile> VisibleTiles() const override { return {}; }
    void RefreshTile(const PagewellVisibleTile&, RectF) override {}
    void InvalidateCanvases() override {}
    void DropCanvases(pgw_pagination*, RectF) override {}
    void ShowProgressOverlay(float, bool) override {}
    void SetProgress(float) override {}
    void RemoveProgressOverlay() override {}
    void SetUndoRedoEnabled(bool undo, bool redo) override {
        undoEnabled = undo;
        redoEnabled = redo;
    }
    bool undoEnabled = false, redoEnabled = false;
};

/// A copy of a corpus document, or a small text file, in the world's documents folder.
std::string Place(World& world, const std::string& source) {
    const std::string name = std::filesystem::path(source).filename().string();
    const std::string to = world.dir / ("Documents/" + name);
    if (source.ends_with(".txt")) {
        std::ofstream(to, std::ios::binary) << "Notes on the harbour\nSecond line\n";
    } else {
        std::filesystem::copy_file(testsupport::CorpusPath(source), to);
    }
    return to;
}

// Send mails the file on disk: with edits not yet saved it only asks for a save first; after
// the save the composer gets the saved bytes (the edit among them), the file's name and the
// MIME type of its kind.
TEST(WordFileCommandsCorpus, SendAttachesTheSavedFileOnlyAfterASave) {
    struct Case {
        const char* source;
        const char* mime;
    };
    const Case cases[] = {
        {"poi/document/footnote.doc", "application/msword"},
        {"poi/document/testComment.docx",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"notes.txt", "text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        World world;
        RecordingMailer mailer;
        world.services.mailer = &mailer;
        const std::string path = Place(world, c.source);
        const std::string before = ReadAll(path);
        ScreenDriver screen(world, path, 0);
        ASSERT_TRUE(screen.controller);
        ASSERT_TRUE(screen.Open());
        ASSERT_EQ(screen.controller->state(), ScreenDriver::State::kOpen);

        ASSERT_EQ(screen.Type(u"Quayside "), kResultOk);
        screen.controller->fileManagementChoiceSelected(wordscreen::kSendItem);
        ASSERT_EQ(world.alerts.Alerts().size(), 1u);
        EXPECT_EQ(world.alerts.Alerts()[0].request.title, UIUtils::saveBeforeSendWarning().title);
        EXPECT_TRUE(mailer.sent.empty()) << "nothing goes to the composer with unsaved edits";

        ASSERT_EQ(screen.controller->saveDocument(), kResultOk);
        const std::string saved = ReadAll(path);
        ASSERT_NE(saved, before);
        screen.controller->fileManagementChoiceSelected(wordscreen::kSendItem);
        ASSERT_EQ(mailer.sent.size(), 1u);
        const RecordingMailer::Sent& sent = mailer.sent[0];
        ASSERT_EQ(sent.message.attachments.size(), 1u);
        EXPECT_EQ(sent.message.attachments[0].fileName,
                  std::filesystem::path(path).filename().string());
        EXPECT_EQ(sent.message.attachments[0].mimeType, c.mime);
        EXPECT_TRUE(sent.bytes == saved) << "the saved file's bytes";
        EXPECT_TRUE(sent.message.to.empty() && sent.message.subject.empty() &&
                    sent.message.body.empty());
        EXPECT_EQ(world.alerts.Alerts().size(), 1u) << "a sent mail says nothing more";
    }
}

// Without a mail account or program Send says so and composes nothing; a composer that fails
// is reported with its reason.
TEST(WordFileCommandsCorpus, SendReportsNoAccountAndAFailedComposer) {
    World world;
    RecordingMailer mailer;
    world.services.mailer = &mailer;
    const std::string path = Place(world, "poi/document/footnote.doc");
    ScreenDriver screen(world, path, 0);
    ASSERT_TRUE(screen.controller);
    ASSERT_TRUE(screen.Open());

    mailer.availability = MailAvailability::NoAccount;
    screen.controller->handleSend();
    ASSERT_EQ(world.alerts.Alerts().size(), 1u);
    EXPECT_EQ(world.alerts.Alerts()[0].request.tag, kTagNoMailAccount);
    EXPECT_TRUE(mailer.sent.empty());

    mailer.availability = MailAvailability::Available;
    mailer.answer = MailResult::Failed;
    mailer.answerError = "relay refused";
    screen.controller->handleSend();
    ASSERT_EQ(mailer.sent.size(), 1u);
    ASSERT_EQ(world.alerts.Alerts().size(), 2u);
    EXPECT_NE(world.alerts.Alerts()[1].request.message.find("relay refused"), std::string::npos);
}

TEST(WordFileCommandsCorpus, OpenInHandsTheFileOver) {
    World world;
    RecordingHandOver handOver;
    world.services.handOver = &handOver;
    const std::string path = Place(world, "poi/document/testComment.docx");
    ScreenDriver screen(world, path, 0);
    ASSERT_TRUE(screen.controller);
    ASSERT_TRUE(screen.Open());
    screen.controller->fileManagementChoiceSelected(wordscreen::kOpenInItem);
    ASSERT_EQ(handOver.given.size(), 1u);
    EXPECT_EQ(handOver.given[0],
              path + " application/vnd.openxmlformats-officedocument.wordprocessingml.document");
}

// Full screen hides the toolbar and the navigation bar and shows the exit button; leaving it
// brings both bars back and hides the button; a second press changes nothing.
TEST(WordFileCommands, FullScreenHidesBothBarsAndTheExitButtonBringsThemBack) {
    World world;
    const std::string path = Place(world, "notes.txt");
    ScreenDriver screen(world, path, 0);
    ASSERT_TRUE(screen.controller);
    BarNavigator navigator;
    screen.host.SetNavigator(&navigator);
    RecordingCommandsView view;
    screen.controller->setCommandsView(&view);

    screen.controller->toolChoiceSelected(wordscreen::kFullScreenItem);
    EXPECT_TRUE(screen.controller->fullScreen());
    EXPECT_EQ(view.log, (std::vector<std::string>{"toolbar hidden", "exit shown"}));
    EXPECT_EQ(navigator.log, std::vector<std::string>{"bar hidden"});
    screen.controller->toolChoiceSelected(wordscreen::kFullScreenItem);
    EXPECT_EQ(view.log.size(), 2u);

    screen.controller->leaveFullScreen();
    EXPECT_FALSE(screen.controller->fullScreen());
    EXPECT_EQ(view.log, (std::vector<std::string>{"toolbar hidden", "exit shown", "exit hidden",
                                                  "toolbar shown"}));
    EXPECT_EQ(navigator.log, (std::vector<std::string>{"bar hidden", "bar shown"}));
    screen.controller->setCommandsView(nullptr);
}

// The tools group's other items go to the find and word-count side, and only those.
TEST(WordFileCommands, ToolsGroupHandsFindAndWordCountOn) {
    World world;
    ScreenDriver screen(world, Place(world, "notes.txt"), 0);
    ASSERT_TRUE(screen.controller);
    std::vector<int> handed;
    screen.controller->searchToolSelected = [&](int tag) { handed.push_back(tag); };
    for (const int tag : {wordscreen::kFindReplaceItem, wordscreen::kWordCountItem,
                          wordscreen::kSaveItem, wordscreen::kFullScreenItem})
        screen.controller->toolChoiceSelected(tag);
    EXPECT_EQ(handed, (std::vector<int>{wordscreen::kFindReplaceItem, wordscreen::kWordCountItem}));
}

// The undo/redo control: nothing to undo does nothing at all; an undo and a redo each tell the
// input method before and after, refresh the control and show the selection's start.
TEST(WordFileCommandsCorpus, UndoRedoControlStepsAndTellsTheInputMethod) {
    World world;
    const std::string path = Place(world, "poi/document/footnote.doc");
    ScreenDriver screen(world, path, 0);
    ASSERT_TRUE(screen.controller);
    UndoStateView documentView;
    screen.controller->setDocumentView(&documentView);
    RecordingCommandsView view;
    screen.controller->setCommandsView(&view);
    ASSERT_TRUE(screen.Open());
    const std::u16string original = screen.Text(8);

    screen.controller->undoRedoPress(0);
    screen.controller->undoRedoPress(1);
    EXPECT_TRUE(view.log.empty()) << "nothing to undo or redo: no step, no notification";

    ASSERT_EQ(screen.Type(u"Pier "), kResultOk);
    const std::vector<std::string> step = {"text will change", "text did change",
                                           "show selection start animated"};
    screen.controller->undoRedoPress(0);
    EXPECT_EQ(view.log, step);
    EXPECT_EQ(screen.Text(8), original);
    EXPECT_FALSE(documentView.undoEnabled);
    EXPECT_TRUE(documentView.redoEnabled);

    view.log.clear();
    screen.controller->undoRedoPress(1);
    EXPECT_EQ(view.log, step);
    EXPECT_EQ(screen.Text(5), u"Pier ");
    EXPECT_TRUE(documentView.undoEnabled);
    EXPECT_FALSE(documentView.redoEnabled);
    screen.controller->setCommandsView(nullptr);
    screen.controller->setDocumentView(nullptr);
}

} // namespace word_file_commands_test

namespace word_file_commands_screen_test {

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// The screen's widgets: full screen asks the root toolbar to hide and the exit button, when
// pressed, brings it back; a document item's bubble shows on the screen's bubble layer until
// its OK.
TEST(WordFileCommandsScreen, ExitButtonAndBubbleLayerReachTheController) {
    app_test::EnsureQtApp();
    word_screen_driver::World world;
    QtScheduler scheduler;
    world.services.scheduler = &scheduler;
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    const std::string path = world.dir / "Documents/notes.txt";
    std::ofstream(path, std::ios::binary) << "Notes on the harbour\n";
    auto screen = PagewellDocumentScreen::Make(path, 0, world.services);
    ASSERT_NE(screen, nullptr);
    screen->resize(320, 480);
    screen->show();
    screen->DidAppear();
    PagewellDocumentViewController& c = screen->controller();
    ASSERT_TRUE(WaitFor([&] { return c.state() == PagewellDocumentViewController::State::kOpen; }));
    const controls::BMPopupToolbarView& bar = screen->toolbar().toolbarView();

    c.toolChoiceSelected(wordscreen::kFullScreenItem);
    EXPECT_TRUE(c.fullScreen());
    EXPECT_TRUE(bar.toolbarHidden());
    QPushButton* exit = screen->pagewellView().exitFullScreenButton();
    QTest::mouseClick(exit, Qt::LeftButton);
    EXPECT_FALSE(c.fullScreen());
    EXPECT_FALSE(bar.toolbarHidden());

    controls::InfoBubbleLayerView* layer = screen->commandsWidgets().infoBubbleLayerView();
    EXPECT_FALSE(layer->isShowingBubble());
    pgw_click_info hidden{};
    hidden.kind = kPgwClickHiddenItem;
    c.handleClickedOnDocumentItem(hidden, {20, 20});
    EXPECT_TRUE(layer->isShowingBubble());
    EXPECT_EQ(layer->bubbleView()->getTitle(), "Unsupported Feature");
    EXPECT_EQ(layer->getDelegate(), &screen->commandsWidgets());
    layer->bubbleView()->buttonPressed();
    EXPECT_FALSE(layer->isShowingBubble());
}

// The keyboard and full screen reach the root toolbar and the exit button through one path:
// the keyboard hides the toolbar and gives it back as it goes, and in full screen leaves the
// toolbar hidden and the exit button showing again, so the way out is never lost.
TEST(WordFileCommandsScreen, KeyboardAndFullScreenShareTheToolbarAndExitButton) {
    app_test::EnsureQtApp();
    word_screen_driver::World world;
    QtScheduler scheduler;
    world.services.scheduler = &scheduler;
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    const std::string path = world.dir / "Documents/notes.txt";
    std::ofstream(path, std::ios::binary) << "Notes on the harbour\n";
    auto screen = PagewellDocumentScreen::Make(path, 0, world.services);
    ASSERT_NE(screen, nullptr);
    screen->resize(320, 480);
    screen->show();
    screen->DidAppear();
    PagewellDocumentViewController& c = screen->controller();
    ASSERT_TRUE(WaitFor([&] { return c.state() == PagewellDocumentViewController::State::kOpen; }));
    const controls::BMPopupToolbarView& bar = screen->toolbar().toolbarView();
    CaretTracking& caret = screen->caretTracking();
    QPushButton* exit = screen->pagewellView().exitFullScreenButton();
    const QRectF keyboard(0, 264, 320, 216);

    struct Step {
        const char* what;
        std::function<void()> act;
        bool toolbarHidden, exitHidden;
    };
    const Step steps[] = {
        {"keyboard up", [&] { caret.keyboardDidShow(keyboard); }, true, true},
        {"keyboard down", [&] { caret.keyboardWillHide(); }, false, true},
        {"full screen", [&] { c.toolChoiceSelected(wordscreen::kFullScreenItem); }, true, false},
        {"keyboard up in full screen", [&] { caret.keyboardDidShow(keyboard); }, true, true},
        {"keyboard down in full screen", [&] { caret.keyboardWillHide(); }, true, false},
        {"exit pressed", [&] { QTest::mouseClick(exit, Qt::LeftButton); }, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        QTest::qWait(250); // the exit button's fade (200 ms)
        EXPECT_EQ(bar.toolbarHidden(), step.toolbarHidden);
        EXPECT_EQ(controls::WidgetAlpha(exit) <= 0, step.exitHidden);
    }
}

} // namespace word_file_commands_screen_test
