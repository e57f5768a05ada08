// The overlay that blocks the interface while a long job runs: a dimmed layer with a white
// spinner, a Cancel button under it, a title at the top and a message below the button. It
// fades in when started and out when stopped, keeps the screen awake meanwhile, and sends its
// cancel action once per start.
//
// DesktopSyncOverlay is what the application shows during a desktop synchronisation on behalf
// of the sync server: the overlay, the wait for the desktop after a sync asked for from this
// machine, and the alerts of a time-out and of a desktop program of another version.
#pragma once

#include "appbase/alerts.h"
#include "appbase/scheduler.h"
#include "appbase/sync-services.h"
#include "app/controls/fade.h"
#include "app/ui/screen-awake.h"

#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class RecessedRoundedButton;

namespace controls {

class ActivityIndicator;

/// Where the overlay's parts go within bounds of this size. `titleText` and `messageText` are
/// the heights the texts need, wrapped to the bounds' width.
struct SyncProgressLayout {
    QRect cancelButton, spinner, title, message;

    static SyncProgressLayout Compute(QSize bounds, QSize spinner, QSize button, int titleText,
                                      int messageText);
};

class SyncProgressView : public QWidget {
public:
    static constexpr int64_t kFadeMs = 300;
    /// Gap between the spinner and the button, and between the button and the message.
    static constexpr int kGap = 15;

    /// Invisible until started. `scheduler` runs the fades and the spinner, `awake` keeps the
    /// screen on while the spinner turns; both must outlive the overlay.
    SyncProgressView(const QRect& frame, IScheduler& scheduler, IScreenAwake& awake,
                     QWidget* parent = nullptr);
    ~SyncProgressView() override;

    /// Who gets the Cancel; an empty action (or no target) only disables the button.
    void setCancelTarget(void* target) { m_cancelTarget = target; }
    void* cancelTarget() const { return m_cancelTarget; }
    void setCancelAction(std::function<void()> action) { m_cancelAction = std::move(action); }
    bool hasCancelAction() const { return static_cast<bool>(m_cancelAction); }

    void setTitleText(const QString& text);
    QString getTitleText() const;
    void setDisplayText(const QString& text);
    QString getDisplayText() const;

    /// Keeps the screen awake, fades in, clears the message, turns the spinner, enables Cancel.
    void startSpinner();
    /// Lets the screen sleep again, stops the spinner and fades out (at once without
    /// animation).
    void stopSpinner(bool animated = true);
    void setFrame(const QRect& frame);
    /// The Cancel button's action: the cancel action once, then Cancel is disabled until the
    /// next start.
    void buttonPress();

    /// The overlay's opacity (0 hidden, 1 shown).
    double alpha() const { return m_alpha; }
    bool spinnerTurning() const;
    ActivityIndicator* spinner() const { return m_spinner; }
    QLabel* label() const { return m_label; }
    QLabel* titleLabel() const { return m_titleLabel; }
    RecessedRoundedButton* cancelButton() const { return m_cancelButton; }
    /// Lays the parts out now (a layout request does it later).
    void layoutSubviews();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setAlpha(double alpha);
    int TextHeight(const QLabel* label) const;

    IScreenAwake& m_awake;
    ScheduledAnimation m_fade;
    void* m_cancelTarget = nullptr;
    std::function<void()> m_cancelAction;
    ActivityIndicator* m_spinner;
    QLabel* m_label;
    RecessedRoundedButton* m_cancelButton;
    QLabel* m_titleLabel;
    double m_alpha = 0;
    QRecursiveMutex m_layoutLock;
};

class DesktopSyncOverlay : public IProtocolDelegate {
public:
    /// How long the desktop has to connect after a sync asked for from this machine.
    static constexpr int64_t kSyncFromDeviceTimeoutMs = 10000;

    /// The overlay goes over `root` (not owned) when first needed. Everything passed must
    /// outlive this object.
    DesktopSyncOverlay(QWidget* root, IScheduler& scheduler, IAlerts& alerts, IScreenAwake& awake);
    ~DesktopSyncOverlay() override;
    DesktopSyncOverlay(const DesktopSyncOverlay&) = delete;
    DesktopSyncOverlay& operator=(const DesktopSyncOverlay&) = delete;

    /// The server that time-outs and Cancel reset (not owned; none: nothing to reset).
    void SetServer(IDesktopSyncServer* server) { m_server = server; }

    /// Makes the overlay once (Cancel comes back here), puts it in front of the root view at
    /// the root's size and starts it.
    void initSyncProgressView();
    /// This machine asked the desktop to sync: the overlay, "Searching for Desktop..." and the
    /// time-out.
    void syncFromDeviceStarted();
    // The server's delegate, as the operations above.
    void CannotSync(bool desktopIsNewer) override { cannotSync(desktopIsNewer); }
    void SyncStarted() override { syncStarted(); }
    void SyncFromDeviceStarted() override { syncFromDeviceStarted(); }
    void SyncStopped() override { syncStopped(); }
    void SyncInterrupted() override { syncInterrupted(); }

    /// The desktop connected: the time-out ends, "Syncing...".
    void syncStarted();
    void syncStopped();
    void syncInterrupted() { syncStopped(); }
    void syncFromDeviceTimedOut();
    /// The overlay's Cancel.
    void cancelSync();
    /// The desktop's protocol is newer (true) or older than ours.
    void cannotSync(bool desktopIsNewer);

    SyncProgressView* syncProgressView() const { return m_view; }
    /// Ends a pending time-out (the program is going away).
    void CancelTimer();
    bool timerPending() const { return m_timer != IScheduler::kNoTask; }

    static std::string TimedOutMessage();
    static std::string CannotSyncMessage(bool desktopIsNewer);

private:
    void ShowMessage(const std::string& english);

    QWidget* m_root;
    IScheduler& m_scheduler;
    IAlerts& m_alerts;
    IScreenAwake& m_awake;
    IDesktopSyncServer* m_server = nullptr;
    QPointer<SyncProgressView> m_view; // a child of the root once made
    IScheduler::TaskId m_timer = IScheduler::kNoTask;
};

} // namespace controls
