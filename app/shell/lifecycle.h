// The application's lifecycle on the desktop, told to the delegate in the order it expects:
// start is the launch, then "became active"; quitting (the window closed, the session ending,
// SIGINT, SIGTERM, SIGHUP) is "entered the background", then "will terminate", once. Losing
// focus is nothing. Signals reach the event loop through a self-pipe, so the quit runs there
// with every screen still alive to suspend its document. Closing the window first lets a
// document whose edits the quit would lose ask the user; the window stays while it asks, and
// stays open when the user keeps the document.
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
    /// The user's quit (closing the window): each document that would lose edits asks first,
    /// one after the other; then Quit. Nothing while one asks.
    void RequestQuit();
    bool Quitting() const { return m_quit; }
    /// A document is asking whether its edits may go.
    bool Asking() const { return m_asking; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OstraneAppDelegate& m_delegate;
    QSocketNotifier* m_signals = nullptr;
    /// True while the quit waits for a document's answer.
    bool AskFirst();

    bool m_started = false;
    bool m_quit = false;
    bool m_asking = false;
};
