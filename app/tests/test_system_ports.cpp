// The Qt forms of the ports: mail through an argument vector, links and hand-over, the device
// profile, reachability, the scheduler and alerts on the event loop.
#include "app/ui/qt-alerts.h"
#include "app/ui/qt-scheduler.h"
#include "app/ui/qt-system-ports.h"
#include "app/ui/ui-utils.h"
#include "qt-test-env.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QNetworkInformation>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace system_ports_test {

// A file that cannot be opened reads as an empty string, the same as an empty file, so a caller
// that must tell the two apart waits for the file to exist first.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares the whole vector, because its shape is the rule: each part of the message is one
// element, whatever spaces, quotes or semicolons it holds, and the options come before the
// recipients.
TEST(QtMailer, ArgumentsAreAVectorNeverAShellLine) {
    testsupport::ScopedDir dir;
    const std::string file = dir / "report; rm -rf ~.doc";
    // The temporary stream closes at the end of the statement, so the file is on disk before
    // Arguments looks at it; an attachment that does not exist is refused, as the last cases show.
    std::ofstream(file) << "x";
    MailMessage message;
    message.to = {"someone@example.com"};
    message.subject = "$(touch pwned) `id` \"quoted\"";
    message.body = "line 1\nline 2";
    message.attachments = {{file, "application/msword", "report.doc"}};
    std::string error;
    // The attachment goes in by its path on disk; neither its type nor its display name
    // "report.doc" appears among the arguments.
    EXPECT_EQ(QtMailer::Arguments(message, &error),
              (std::vector<std::string>{"--utf8", "--subject", message.subject, "--body",
                                        message.body, "--attach", file, "someone@example.com"}));

    // Words the composer would read as options, and attachments that are not files.
    MailMessage option = message;
    // Recipients are bare words at the end of the arguments, so one that starts with dashes would
    // be taken for an option and attach a file. The refusal is an empty vector plus a text in
    // error.
    option.to = {"--attach=/etc/shadow"};
    EXPECT_TRUE(QtMailer::Arguments(option, &error).empty());
    EXPECT_NE(error.find("not valid"), std::string::npos);
    MailMessage missing = message;
    missing.attachments = {{dir / "gone.doc", "", ""}};
    EXPECT_TRUE(QtMailer::Arguments(missing, &error).empty());
    MailMessage folder = message;
    // A folder exists on disk, so a check for existence alone would let it through.
    folder.attachments = {{dir.str(), "", ""}};
    EXPECT_TRUE(QtMailer::Arguments(folder, &error).empty());
}

TEST(QtMailer, StartsTheComposerWithTheArguments) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const std::string script = dir / "fake-email";
    const std::string record = dir / "args.txt";
    // Writes one argument per line to a .tmp file and then renames it in the same folder, so the
    // record appears under its final name only when complete. The test polls for that name and
    // would otherwise risk reading half a list.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                          << record << ".tmp && mv " << record << ".tmp " << record << "\n";
    // A file made by ofstream has no execute permission, and without it the script could not be
    // started as a program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    QtMailer mailer(script);
    EXPECT_EQ(mailer.Availability(), MailAvailability::Available);
    MailMessage message;
    message.subject = "a;b|c";
    std::optional<MailResult> result;
    // The callback writes to a local, so the test must stay in this scope until the answer has
    // come.
    mailer.Compose(message, [&](MailResult r, const std::string&) { result = r; });
    QElapsedTimer timer;
    timer.start();
    // qWait runs the event loop while it waits, which lets the answer through; the limit of ten
    // seconds turns a lost answer into a failed test instead of a hang.
    while (!result && timer.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_EQ(result, MailResult::Sent);
    // The answer and the record are awaited separately, as the test does not count on the script
    // having finished when Sent arrives. The timer is not restarted, so both waits share the ten
    // seconds.
    while (!std::filesystem::exists(record) && timer.elapsed() < 10000)
        QTest::qWait(20);
    // The empty body and the missing recipients add no arguments at all, and "a;b|c" comes through
    // as one word with its separators intact.
    EXPECT_EQ(ReadAll(record), "--utf8\n--subject\na;b|c\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    QtMailer none(dir / "no-such-program");
    EXPECT_EQ(none.Availability(), MailAvailability::NoComposer);
    std::string reason;
    // No event loop runs between this call and the checks, so a program that does not exist must
    // be answered before Compose returns. The result still holds Sent from above, so Failed can
    // only come from this answer.
    none.Compose(message, [&](MailResult r, const std::string& e) {
        result = r;
        reason = e;
    });
    EXPECT_EQ(result, MailResult::Failed);
    EXPECT_FALSE(reason.empty());
}

// What the composer's end tells: xdg-email's "no tool" and "action failed" statuses are the
// missing account, another failure is said in words, and a composer still running after the
// wait has taken the message over and is left running.
TEST(QtMailer, TheComposersStatusIsTheResult) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    struct Case {
        const char* script;
        MailResult result;
    };
    // The slow script creates this file as its last act, which makes the file the proof that the
    // script was not ended early.
    const std::string later = dir / "still-running";
    const Case cases[] = {
        {"exit 0", MailResult::Sent},
        {"echo 'xdg-email: no method available' >&2; exit 3", MailResult::NoAccount},
        {"exit 4", MailResult::NoAccount},
        {"exit 1", MailResult::Failed},
        {"kill -9 $$", MailResult::Failed},
        {"sleep 2; touch ", MailResult::Sent},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string script = dir / ("composer" + std::to_string(n++));
        std::string body = c.script;
        // A trailing space marks the script that still needs a path: "sleep 2; touch " becomes
        // "sleep 2; touch " followed by the path in later. The other scripts are used as they
        // stand.
        if (body.back() == ' ')
            body += later;
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // Result and reason are declared outside the block below, because the callback may write
        // to them after the mailer has been destroyed.
        std::optional<MailResult> result;
        std::string reason;
        {
            // The mailer goes out of scope right after Compose, before the test runs the event
            // loop, so the callback has to be answered even though its mailer is gone.
            QtMailer mailer(script, 300);
            mailer.Compose(MailMessage{}, [&](MailResult r, const std::string& e) {
                EXPECT_FALSE(result) << "answered twice";
                result = r;
                reason = e;
            });
        }
        QElapsedTimer timer;
        timer.start();
        while (!result && timer.elapsed() < 10000)
            QTest::qWait(10);
        EXPECT_EQ(result, c.result);
        // Only Failed carries words; a missing account is told by the result alone, and its
        // wording comes from the alert made below.
        EXPECT_EQ(reason.empty(), c.result != MailResult::Failed) << reason;
        const auto alert = UIUtils::mailComposerResultAlert(*result, reason);
        if (c.result == MailResult::NoAccount)
            ASSERT_TRUE(alert && alert->title == "No Email Setup");
        else if (c.result == MailResult::Sent)
            EXPECT_FALSE(alert);
    }
    // The composer that was still running went on to its end.
    QElapsedTimer timer;
    timer.start();
    // The script touches the file only after two seconds of sleep, so its appearance shows that
    // the process outlived both the mailer and the answer Sent.
    while (!std::filesystem::exists(later) && timer.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_TRUE(std::filesystem::exists(later));
}

// The opener is built from two functions, one that asks the user and one that opens. Both are
// replaced by recorders here, so no browser or mail program starts.
TEST(QtUrlOpener, OnlyWebAndMailAddressesAfterTheUserAgreed) {
    std::vector<std::string> asked;
    bool agree = false;
    std::vector<QUrl> opened;
    QtUrlOpener opener(
        [&](const std::string& url, std::function<void(bool)> answer) {
            asked.push_back(url);
            // Answers inside the call, so Open has finished when it returns and the checks need no
            // event loop.
            answer(agree);
        },
        [&](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    struct Case {
        const char* url;
        bool asks;
        bool agree;
        bool opens;
    };
    // The addresses that must not be asked about have agree set to true, so their refusal can only
    // come from the address itself. The upper-case HTTP shows that the scheme is matched without
    // regard to case, and "example.com" fails for having no scheme.
    const Case cases[] = {
        {"https://example.com/a?b=c", true, true, true},
        {"HTTP://example.com", true, true, true},
        {"mailto:someone@example.com", true, true, true},
        {"http://example.com", true, false, false},
        {"file:///etc/passwd", false, true, false},
        {"javascript:alert(1)", false, true, false},
        {"ftp://example.com/x", false, true, false},
        {"example.com", false, true, false},
        {"", false, true, false},
    };
    for (const Case& c : cases) {
        asked.clear();
        opened.clear();
        agree = c.agree;
        std::optional<bool> done;
        opener.Open(c.url, [&](bool ok) { done = ok; });
        EXPECT_EQ(!asked.empty(), c.asks) << c.url;
        // Comparing the optional with a bool also catches a missing answer: an Open that never
        // calls back leaves done empty, which equals neither true nor false.
        EXPECT_EQ(done, c.opens) << c.url;
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.url;
    }
}

TEST(QtUrlOpener, TheAlertShowsTheAddressBeforeAnythingOpens) {
    RecordingAlerts alerts;
    std::vector<QUrl> opened;
    QtUrlOpener opener(QtUrlOpener::ConfirmWithAlerts(alerts), [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    std::vector<bool> results;
    auto note = [&](bool ok) { results.push_back(ok); };
    opener.Open("https://example.com/path?q=1", note);
    ASSERT_EQ(alerts.OpenCount(), 1u);
    EXPECT_EQ(alerts.Last()->message, "https://example.com/path?q=1");
    EXPECT_EQ(alerts.Last()->buttons, (std::vector<std::string>{"Cancel", "Open"}));
    EXPECT_TRUE(opened.empty()); // nothing before the answer
    // The number is an index into the alert's buttons, here "Cancel" at 0 and "Open" at 1. Only 1
    // agrees; both 0 and a dismissal answer false to the caller.
    alerts.Press(1);
    opener.Open("mailto:a@example.com", note);
    alerts.Press(0);
    opener.Open("http://example.com", note);
    alerts.Press(kAlertDismissed);
    EXPECT_EQ(results, (std::vector<bool>{true, false, false}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), "https://example.com/path?q=1");
}

TEST(QtDocumentHandOver, OnlyRegularFiles) {
    testsupport::ScopedDir dir;
    const std::string file = dir / "a.doc";
    std::ofstream(file) << "x";
    std::vector<QUrl> opened;
    // This function always reports success, so a false from HandOver below is its own refusal,
    // made before anything was opened.
    QtDocumentHandOver handOver([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(handOver.HandOver(file, "application/msword"));
    EXPECT_FALSE(handOver.HandOver(dir / "missing.doc", ""));
    EXPECT_FALSE(handOver.HandOver(dir.str(), ""));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(file)));
}

TEST(QtDeviceProfile, FromTheWindow) {
    app_test::EnsureQtApp();
    QWidget window;
    window.resize(480, 320);
    QtDeviceProfile device(&window);
    EXPECT_EQ(device.Idiom(), InterfaceIdiom::Phone);
    EXPECT_EQ(device.SystemVersion(), "4.0");
    // The size is that of the window given to the constructor, not of the machine's display.
    EXPECT_EQ(device.ScreenSize(), (SizeF{480, 320}));
    EXPECT_EQ(device.Orientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(device.PixelRatio(), 1.0);
    EXPECT_FALSE(device.KeyboardRect().has_value());
    // The window is resized after the profile was made, so orientation must be read afresh at each
    // call. A square of 320 by 320 counts as portrait; landscape needs a width greater than the
    // height.
    window.resize(320, 320);
    EXPECT_EQ(device.Orientation(), InterfaceOrientation::Portrait);
    // The rectangle sits on the window's lower edge: 104 plus 216 is the height of 320.
    device.SetKeyboardRect(RectF{0, 104, 320, 216});
    EXPECT_EQ(device.KeyboardRect(), (RectF{0, 104, 320, 216}));
    device.SetIdiom(InterfaceIdiom::Tablet);
    EXPECT_TRUE(device.IsTablet());
}

TEST(QtReachability, NoAnswerCountsAsReachable) {
    app_test::EnsureQtApp();
    QtReachability reachability;
    // Whatever backend the machine has, a test machine without one, or one that does not
    // know yet, reads as reachable; a backend that says "disconnected" does not.
    const QNetworkInformation* info = QNetworkInformation::instance();
    // With a backend that knows its state nothing is checked, since the answer would depend on the
    // network of the machine running the test.
    if (info == nullptr || info->reachability() == QNetworkInformation::Reachability::Unknown) {
        EXPECT_TRUE(reachability.IsReachable());
    }
}

// Checks the remembered wish only; whether a bus took the request depends on the machine.
TEST(QtScreenAwake, RemembersWithOrWithoutABus) {
    app_test::EnsureQtApp();
    QtScreenAwake awake;
    EXPECT_FALSE(awake.KeepsAwake());
    awake.SetKeepAwake(true);
    EXPECT_TRUE(awake.KeepsAwake());
    awake.SetKeepAwake(false);
    EXPECT_FALSE(awake.KeepsAwake());
}

TEST(QtScheduler, TasksRunOnTheLoopNeverInsideTheCall) {
    app_test::EnsureQtApp();
    QtScheduler scheduler;
    std::vector<std::string> ran;
    // Even a delay of 0 must wait for the event loop, which the check for an empty list below
    // confirms before the loop has run.
    scheduler.After(0, [&] { ran.push_back("now"); });
    const auto cancelled = scheduler.After(10, [&] { ran.push_back("cancelled"); });
    int ticks = 0;
    // Declared ahead of the call so that the task can capture it by reference and read its own id.
    // That works only because Every returns and assigns the id before the first tick.
    IScheduler::TaskId every = IScheduler::kNoTask;
    every = scheduler.Every(5, [&] {
        if (++ticks == 3)
            scheduler.Cancel(every); // a task may cancel itself
    });
    EXPECT_TRUE(ran.empty());
    scheduler.Cancel(cancelled);
    QElapsedTimer timer;
    timer.start();
    while ((ticks < 3 || ran.empty()) && timer.elapsed() < 5000)
        QTest::qWait(5);
    // Leaves room for a task due after 10 or a further tick due after 5 to show itself, had either
    // cancellation failed.
    QTest::qWait(30);
    EXPECT_EQ(ran, std::vector<std::string>{"now"});
    EXPECT_EQ(ticks, 3);
    // The task that ran and the two cancelled ones must all be gone from the count.
    EXPECT_EQ(scheduler.Pending(), 0u);
    EXPECT_GT(scheduler.WallClock(), 1.7e9);
}

TEST(QtAlerts, AnswersByCallbackWithTheButtonIndex) {
    app_test::EnsureQtApp();
    QWidget window;
    window.resize(320, 480);
    window.show();
    QtAlerts alerts(&window);
    AlertRequest request;
    request.title = "Save?";
    request.tag = 3000;
    request.buttons = {"Discard Changes", "Save", "Cancel"};
    // The three indexes point into buttons: 0 is "Discard Changes", 2 is "Cancel" and 1 is "Save".
    request.destructiveIndex = 0;
    request.cancelIndex = 2;
    request.defaultIndex = 1;
    std::vector<std::pair<int, int>> answers;
    const auto id = alerts.Show(request, [&](int tag, int index) {
        answers.push_back({tag, index});
    });
    EXPECT_TRUE(answers.empty()); // never inside Show
    QMessageBox* box = alerts.Box(id);
    ASSERT_NE(box, nullptr);
    const auto buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 3);
    QAbstractButton* save = nullptr;
    // The button is looked up by its text, so the test does not depend on the order in which the
    // box lists them.
    for (QAbstractButton* b : buttons)
        if (b->text() == "Save")
            save = b;
    ASSERT_NE(save, nullptr);
    // The highlighted button, the one Return presses, keeps the work; the destructive one
    // never is a default.
    EXPECT_EQ(box->defaultButton(), save);
    // isDefault belongs to QPushButton, hence the cast. It is a flag on each button, so it is
    // checked besides defaultButton.
    for (QAbstractButton* b : buttons)
        if (b != save)
            EXPECT_FALSE(static_cast<QPushButton*>(b)->isDefault()) << b->text().toStdString();
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::qWait(10);
    // The pair is the request's tag and the position of "Save" in its buttons, not an id made by
    // the box.
    EXPECT_EQ(answers, (std::vector<std::pair<int, int>>{{3000, 1}}));

    // Dismissed without a button; the slide-in shakes from the right.
    request.slideIn = true;
    const auto second = alerts.Show(request, [&](int tag, int index) {
        answers.push_back({tag, index});
    });
    // The animation is found by its object name, so renaming it in the alert code breaks this
    // lookup.
    auto* slide = alerts.Box(second)->findChild<QVariantAnimation*>("UIAlertViewSlideIn");
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->duration(), 650);
    alerts.Dismiss(second);
    // Dismiss answers before it returns, as no loop runs in between, and reports kAlertDismissed
    // rather than the cancel index 2.
    EXPECT_EQ(answers.back(), (std::pair<int, int>{3000, kAlertDismissed}));
    alerts.Dismiss(second); // answered once only
    EXPECT_EQ(answers.size(), 2u);
}

// The keys answer a shown box: Return its default button (an alert's only button is one),
// Escape its cancel button; Return in a box with neither guesses nothing.
TEST(QtAlerts, ReturnAndEscapeAnswerTheBox) {
    app_test::EnsureQtApp();
    QWidget window;
    window.resize(320, 480);
    window.show();
    QtAlerts alerts(&window);
    struct Case {
        const char* name;
        std::vector<std::string> buttons;
        int cancelIndex, defaultIndex;
        Qt::Key key;
        int answer; ///< none: -2
    };
    // An index of -1 means no default is named. A lone "OK" is still pressed by Return, while "No"
    // and "Yes" without a default leave Return unanswered.
    const Case cases[] = {
        {"Invalid File, Return", {"OK"}, 0, -1, Qt::Key_Return, 0},
        {"Invalid File, Enter", {"OK"}, 0, -1, Qt::Key_Enter, 0},
        {"Invalid File, Escape", {"OK"}, 0, -1, Qt::Key_Escape, 0},
        {"close prompt, Return",
         {"Discard Changes", "Save", "Save As", "Cancel"},
         3,
         1,
         Qt::Key_Return,
         1},
        {"close prompt, Escape",
         {"Discard Changes", "Save", "Save As", "Cancel"},
         3,
         1,
         Qt::Key_Escape,
         3},
        {"no default, Return", {"No", "Yes"}, 0, -1, Qt::Key_Return, -2},
        {"no default, Escape", {"No", "Yes"}, 0, -1, Qt::Key_Escape, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertRequest request;
        request.title = c.name;
        request.tag = 7;
        request.buttons = c.buttons;
        request.cancelIndex = c.cancelIndex;
        request.defaultIndex = c.defaultIndex;
        // Stays at -2 when the key answers nothing, since the buttons count from 0.
        int answer = -2;
        const auto id = alerts.Show(request, [&answer](int, int index) { answer = index; });
        QMessageBox* box = alerts.Box(id);
        ASSERT_NE(box, nullptr);
        // The key goes where typed input would land, the focused widget inside the box, or to the
        // box itself when nothing there has the focus.
        QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box, c.key);
        QTest::qWait(10);
        EXPECT_EQ(answer, c.answer);
        // Closes a box that the key left open. Its callback holds a reference to this turn's
        // answer, so it must not outlive the turn, nor stay in the way of the next case.
        alerts.Dismiss(id);
    }
}

// The window a box blocks may hold the keyboard (nothing hands the focus to the box without a
// window manager): Return and Escape pressed there still answer the newest box, and only it.
TEST(QtAlerts, KeysInTheBlockedWindowAnswerTheNewestBox) {
    app_test::EnsureQtApp();
    QWidget window;
    window.resize(320, 480);
    window.show();
    QtAlerts alerts(&window);
    AlertRequest ok;
    ok.title = "Invalid File";
    ok.buttons = {"OK"};
    ok.cancelIndex = 0;
    AlertRequest sheet;
    sheet.title = "There are unsaved changes to this document.";
    sheet.buttons = {"Discard Changes", "Save", "Save As", "Cancel"};
    sheet.cancelIndex = 3;
    sheet.defaultIndex = 1;
    // Two callbacks share the list, so the first number tells which box answered: 0 for "OK",
    // shown first, and 1 for the sheet above it.
    std::vector<std::pair<int, int>> answers; // {which, button}
    (void)alerts.Show(ok, [&](int, int index) { answers.push_back({0, index}); });
    (void)alerts.Show(sheet, [&](int, int index) { answers.push_back({1, index}); });
    // The blocked window holds the keyboard, as after a focus given to it by hand.
    const auto pressInWindow = [&window](Qt::Key key) {
        // Gives the loop time to finish showing or closing boxes before the key is sent.
        QTest::qWait(20);
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window, 1000);
        // The key is sent to the window itself and not to a box, so an answer shows that the
        // alerts pick up keys from the window they block.
        QTest::keyClick(&window, key);
        QTest::qWait(20);
    };
    pressInWindow(Qt::Key_Return);
    EXPECT_EQ(answers, (std::vector<std::pair<int, int>>{{1, 1}})) << "the sheet's Save only";
    // With the sheet gone the older box is the newest left, and Escape presses its cancel button
    // at index 0.
    pressInWindow(Qt::Key_Escape);
    EXPECT_EQ(answers, (std::vector<std::pair<int, int>>{{1, 1}, {0, 0}}));
    pressInWindow(Qt::Key_Return);
    EXPECT_EQ(answers.size(), 2u) << "no box is left to answer";
}

} // namespace system_ports_test
