// The application's lifecycle on the desktop, told to the delegate in the order it expects:
// start is the launch, then "became active"; quitting (the window closed, the session ending,
// SIGINT, SIGTERM, SIGHUP) is "entered the background", then "will terminate", once. Losing
// focus is nothing. Signals reach the event loop through a self-pipe, so the quit runs there
// with every screen still alive to suspend its document.
#pragma once

#include <QObject>

#include <string>
#include <vector>

class OstraneAppDelegate;
class QSocketNotifier;

class LifecycleAdapter : public QObject {
public:
    explicit LifecycleAdapter(OstraneAppDelegate& delegate);
    ~LifecycleAdapter() override;

    /// Routes SIGINT, SIGTERM and SIGHUP into this adapter's quit (a signal ignored now, as
    /// SIGHUP under nohup, stays ignored). False when the pipe or a handler cannot be set.
    bool CatchSignals();
    /// Launches the delegate (with the files handed over on the command line) and activates it.
    bool Start(const std::vector<std::string>& handedOver);
    /// Tears the delegate down (once) and ends the event loop.
    void Quit();
    bool Quitting() const { return m_quit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OstraneAppDelegate& m_delegate;
    QSocketNotifier* m_signals = nullptr;
    bool m_started = false;
    bool m_quit = false;
};
