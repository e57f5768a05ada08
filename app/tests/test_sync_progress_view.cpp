// The sync overlay: its layout, the screen kept awake exactly while the spinner turns, the
// fades on the fake clock, Cancel once per start; and the desktop sync's use of it with a fake
// server: the 10-second wait for the desktop and its alert, a sync in time, Cancel, and the
// two version alerts.
#include "app/controls/activity-indicator.h"
#include "app/controls/sync-progress-view.h"
#include "app/ui/rounded-corner-button.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sync_progress_view_test {

using namespace controls;

// Keeps the last value set, so a test can ask at any moment whether the overlay is holding the
// screen awake.
struct FakeAwake : IScreenAwake {
    bool awake = false;
    std::vector<bool> calls;
    void SetKeepAwake(bool keep) override {
        awake = keep;
        calls.push_back(keep);
    }
    bool KeepsAwake() const override { return awake; }
};

// Writes down each command in the order it arrives, so a test can compare the whole sequence and
// notice an extra or swapped call. An id is appended after the colon; a bare "reinit:" therefore
// means an empty id. The two getters leave no trace.
struct FakeServer : IDesktopSyncServer {
    std::vector<std::string> calls;
    void SetupServer() override { calls.push_back("setup"); }
    void ShutDownServer() override { calls.push_back("shutdown"); }
    void ReinitServer(const std::string& id) override { calls.push_back("reinit:" + id); }
    void UpdateServerState(ServerState) override { calls.push_back("state"); }
    void CancelSync() override { calls.push_back("cancel"); }
    void InvalidateIncomingDataTimer() override { calls.push_back("invalidate"); }
    uint16_t GetPort() const override { return 0; }
    std::string GetIPAddress() const override { return "None"; }
    void StartSyncFromDevice(const std::string& id) override {
        calls.push_back("sync from device:" + id);
    }
};

class SyncProgressViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.resize(320, 480);
        // The view is a child of root, which deletes it; the plain pointer here must not. It
        // covers root exactly, so the expected positions can be worked out from 320 x 480.
        view = new SyncProgressView(QRect(0, 0, 320, 480), clock, awake, &root);
        root.show();
    }
    // Lets fake time pass, delivers the waiting Qt events and then lays out explicitly. Call it
    // after changing a text and before reading geometry or clicking by mouse.
    void Settle() {
        clock.Advance(1000);
        QApplication::processEvents();
        view->layoutSubviews();
    }

    // Must stay above root: Qt aborts when a widget is built before the application, and members
    // are initialised in this order. The clock and the awake fake also precede root, so they
    // outlive the view.
    QApplication* app = app_test::EnsureQtApp();
    ManualScheduler clock;
    FakeAwake awake;
    QWidget root;
    SyncProgressView* view = nullptr;
};

TEST_F(SyncProgressViewTest, FadesInAndOutKeepingTheScreenAwakeOnlyWhileTurning) {
    EXPECT_EQ(view->alpha(), 0);
    view->startSpinner();
    EXPECT_TRUE(awake.awake);
    EXPECT_TRUE(view->spinnerTurning());
    // Half a fade leaves the overlay partly visible. The full fade added below goes past the end,
    // and the opacity has to stop at exactly 1.
    clock.Advance(SyncProgressView::kFadeMs / 2);
    EXPECT_GT(view->alpha(), 0);
    EXPECT_LT(view->alpha(), 1);
    clock.Advance(SyncProgressView::kFadeMs);
    EXPECT_EQ(view->alpha(), 1);

    view->stopSpinner();
    // The screen is released at the stop itself, before the fade-out has run; the opacity reaches
    // 0 only after the clock moves on.
    EXPECT_FALSE(awake.awake);
    EXPECT_FALSE(view->spinnerTurning());
    clock.Advance(SyncProgressView::kFadeMs);
    EXPECT_EQ(view->alpha(), 0);
    // Stopping twice is harmless; without animation the overlay goes at once.
    view->startSpinner();
    view->stopSpinner(false);
    view->stopSpinner(false);
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_FALSE(awake.awake);
    EXPECT_EQ(clock.Pending(), 0u); // no fade and no spinner left running
}

// Starting empties the message, so a caller has to set it after startSpinner, as the layout test
// below does. The title may be set before.
TEST_F(SyncProgressViewTest, StartClearsTheMessageAndKeepsTheTitle) {
    view->setTitleText("Desktop");
    view->setDisplayText("Syncing...");
    view->startSpinner();
    EXPECT_EQ(view->getDisplayText(), "");
    EXPECT_EQ(view->getTitleText(), "Desktop");
}

TEST_F(SyncProgressViewTest, LaysTheMessageUnderTheButtonAndTheTitleAboveTheSpinner) {
    view->startSpinner();
    view->setTitleText("Title");
    view->setDisplayText("one line\nand another");
    Settle();
    const QRect button = view->cancelButton()->geometry();
    const QRect spinner = view->spinner()->geometry();
    // The button is centred on 160, half the width. An odd width moves it one more pixel to the
    // left: for 81 that is 160 - 40 - 1 = 119.
    EXPECT_EQ(button.x(), 160 - button.width() / 2 - (button.width() % 2 ? 1 : 0));
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so the 1 is added to
    // get the edge where the gap begins.
    EXPECT_EQ(spinner.bottom() + 1 + SyncProgressView::kGap, button.top());
    const QRect message = view->label()->geometry();
    EXPECT_EQ(message.top(), button.bottom() + 1 + SyncProgressView::kGap);
    const int lineHeight = QFontMetrics(view->label()->font()).lineSpacing();
    // Two lines of text need about two line heights. The bounds allow 2 pixels less but no third
    // line, so fonts of different machines pass.
    EXPECT_GE(message.height(), 2 * lineHeight - 2);
    EXPECT_LT(message.height(), 3 * lineHeight);
    const QRect title = view->titleLabel()->geometry();
    EXPECT_EQ(title.top(), 0);
    EXPECT_LE(title.bottom() + 1, spinner.top());

    // A title longer than the room above the spinner is cut at the spinner's top.
    view->setTitleText(QString("word ").repeated(400));
    Settle();
    EXPECT_EQ(view->titleLabel()->geometry().bottom() + 1, view->spinner()->geometry().top());
}

TEST(SyncProgressLayout, Numbers) {
    // Bounds 320 x 480, spinner 20 x 20, button 81 x 37 (odd: the origin rounds down).
    const auto l = SyncProgressLayout::Compute({320, 480}, {20, 20}, {81, 37}, 30, 500);
    // Across, 160 - 40.5 = 119.5 becomes 119; down, 240 - 18.5 = 221.5 becomes 221.
    EXPECT_EQ(l.cancelButton, QRect(119, 221, 81, 37));
    // The spinner ends 15 above the button: 186 + 20 + 15 = 221. It follows the button's middle at
    // 159.5, and 159.5 - 10 = 149.5 becomes 149.
    EXPECT_EQ(l.spinner, QRect(149, 186, 20, 20));
    EXPECT_EQ(l.title, QRect(0, 0, 320, 30));
    // The message starts 15 below the button, at 221 + 37 + 15 = 273. That leaves 480 - 273 = 207,
    // so the 500 asked for are cut.
    EXPECT_EQ(l.message, QRect(0, 273, 320, 207)); // a long message keeps the whole room
}

// The first press sends the action and disables the button. The direct buttonPress must be
// swallowed too, so the disabled button cannot be the only guard. Each startSpinner allows one
// more press.
TEST_F(SyncProgressViewTest, CancelIsSentOncePerStart) {
    int cancels = 0;
    view->setCancelTarget(this);
    view->setCancelAction([&] { ++cancels; });
    view->startSpinner();
    Settle();
    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    view->buttonPress();
    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(view->cancelButton()->isEnabled());
    view->startSpinner();
    view->buttonPress();
    EXPECT_EQ(cancels, 2);

    // Without a target only the button is disabled.
    view->setCancelTarget(nullptr);
    view->startSpinner();
    view->buttonPress();
    EXPECT_EQ(cancels, 2);
    EXPECT_FALSE(view->cancelButton()->isEnabled());
}

class DesktopSyncOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.resize(320, 480);
        overlay.SetServer(&server);
        root.show();
    }
    // The view exists only once a sync has started; before that the pointer is null and this must
    // not be called.
    std::string Message() const {
        return overlay.syncProgressView()->getDisplayText().toStdString();
    }

    QApplication* app = app_test::EnsureQtApp();
    ManualScheduler clock;
    RecordingAlerts alerts;
    FakeAwake awake;
    FakeServer server;
    QWidget root;
    // Declared last because it takes references to the members above, which therefore outlive it.
    DesktopSyncOverlay overlay{&root, clock, alerts, awake};
};

TEST_F(DesktopSyncOverlayTest, TheDesktopNotAnsweringInTenSecondsTimesOut) {
    overlay.SyncFromDeviceStarted();
    ASSERT_NE(overlay.syncProgressView(), nullptr);
    EXPECT_EQ(overlay.syncProgressView()->parentWidget(), &root);
    EXPECT_EQ(overlay.syncProgressView()->geometry(), root.rect());
    EXPECT_EQ(Message(), "Searching for Desktop...");
    EXPECT_TRUE(awake.awake);
    // One millisecond before the limit nothing may happen; the next one has to raise the alert, so
    // the limit itself already counts as too late.
    clock.Advance(DesktopSyncOverlay::kSyncFromDeviceTimeoutMs - 1);
    EXPECT_TRUE(alerts.Alerts().empty());
    clock.Advance(1);
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Last()->title, "");
    EXPECT_EQ(alerts.Last()->message, DesktopSyncOverlay::TimedOutMessage());
    EXPECT_NE(alerts.Last()->message.find("Synchronization timed out."), std::string::npos);
    EXPECT_EQ(alerts.Last()->buttons, std::vector<std::string>{"OK"});
    // The timeout resets the server with an empty id and then ends the wait for data. Unlike after
    // Cancel, no "cancel" is sent.
    EXPECT_EQ(server.calls, (std::vector<std::string>{"reinit:", "invalidate"}));
    EXPECT_FALSE(awake.awake);
    EXPECT_FALSE(overlay.timerPending());
    // No time has passed since the alert, so the overlay has to vanish at once instead of fading
    // out.
    EXPECT_FALSE(overlay.syncProgressView()->isVisible());
}

TEST_F(DesktopSyncOverlayTest, ASyncStartingInTimeEndsTheWait) {
    overlay.SyncFromDeviceStarted();
    clock.Advance(9000);
    overlay.SyncStarted();
    EXPECT_EQ(Message(), "Syncing...");
    EXPECT_FALSE(overlay.timerPending());
    // Runs far past the original limit, to show that the timer was really stopped at 9 seconds and
    // not merely ignored once.
    clock.Advance(60000);
    EXPECT_TRUE(alerts.Alerts().empty());
    EXPECT_TRUE(server.calls.empty());
    overlay.SyncStopped();
    // A sync that ends normally only invalidates the timer for incoming data; the server is not
    // reset.
    EXPECT_EQ(server.calls, std::vector<std::string>{"invalidate"});
    EXPECT_FALSE(awake.awake);
    // The overlay is kept for the next sync.
    SyncProgressView* first = overlay.syncProgressView();
    overlay.SyncStarted();
    EXPECT_EQ(overlay.syncProgressView(), first);
    EXPECT_TRUE(first->isVisible());
}

TEST_F(DesktopSyncOverlayTest, CancelStopsTheSyncAndTheWait) {
    overlay.SyncFromDeviceStarted();
    overlay.syncProgressView()->buttonPress();
    // The order matters: the running sync is cancelled first, then the server is reset, and the
    // timer for incoming data goes last.
    EXPECT_EQ(server.calls, (std::vector<std::string>{"cancel", "reinit:", "invalidate"}));
    EXPECT_FALSE(overlay.timerPending());
    clock.Advance(20000);
    EXPECT_TRUE(alerts.Alerts().empty());
    EXPECT_FALSE(awake.awake);
}

// True stands for a desktop newer than the phone, so the text asks for an update of the phone's
// program; false sends the user to update the desktop.
TEST_F(DesktopSyncOverlayTest, CannotSyncNamesWhichSideIsOlder) {
    overlay.CannotSync(true);
    overlay.CannotSync(false);
    ASSERT_EQ(alerts.Alerts().size(), 2u);
    EXPECT_EQ(alerts.Alerts()[0].request.message,
              "Unable to sync with a newer version of the desktop software.  Please check for an "
              "updated version of Ostrane for iPhone.");
    EXPECT_EQ(alerts.Alerts()[1].request.message,
              "Unable to sync with an older version of the desktop software.  Please use \"Check "
              "for Updates\" in Ostrane Desktop to get the latest version.");
    EXPECT_EQ(alerts.Alerts()[1].request.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(overlay.syncProgressView(), nullptr); // no overlay for a refusal
}

} // namespace sync_progress_view_test
