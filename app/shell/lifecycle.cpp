/*
 * Turns window closes, session events, signals and Qt's own exit into a single teardown of the
 * delegate. Those sources are wired up in the constructor and CatchSignals, and they all end in
 * Quit, where m_quit lets only the first call through. A window close goes through AskFirst
 * beforehand; the other sources skip the question. The signal pipe is global because a signal
 * handler receives no object, so one adapter at a time can own it.
 */
#include "app/shell/lifecycle.h"

#include "app/shell/app-delegate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lifecycle {

/// The self-pipe: the handler writes the signal's number, the event loop reads it.
int g_pipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int signo) {
    // The interrupted code may not have read its errno yet, and write can overwrite it.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signo);
    if (g_pipe[1] >= 0)
        (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace lifecycle

LifecycleAdapter::LifecycleAdapter(OstraneAppDelegate& delegate) : m_delegate(delegate) {
    m_delegate.Window()->installEventFilter(this);
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { Quit(); });
        if (auto* gui = qobject_cast<QGuiApplication*>(app)) {
            // Only leaving the window closed ends the program; a session ending asks first.
            connect(gui, &QGuiApplication::commitDataRequest, this, [this] { Quit(); });
        }
    }
}

LifecycleAdapter::~LifecycleAdapter() {
    if (m_signals != nullptr) {
        // Handlers go back to the default before the pipe closes, so a late signal cannot write to
        // a closed descriptor. A handler installed by someone else since then is left in place.
        for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction current {};
            if (::sigaction(signo, nullptr, &current) == 0 &&
                current.sa_handler == lifecycle::OnQuitSignal)
                ::signal(signo, SIG_DFL);
        }
        delete m_signals;
        ::close(lifecycle::g_pipe[0]);
        ::close(lifecycle::g_pipe[1]);
        lifecycle::g_pipe[0] = lifecycle::g_pipe[1] = -1;
    }
}

bool LifecycleAdapter::CatchSignals() {
    if (m_signals != nullptr)
        return true;
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the draining read
    // below ends once the pipe is empty.
    if (::pipe2(lifecycle::g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_signals = new QSocketNotifier(lifecycle::g_pipe[0], QSocketNotifier::Read, this);
    connect(m_signals, &QSocketNotifier::activated, this, [this] {
        unsigned char bytes[16];
        while (::read(lifecycle::g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        Quit();
    });
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signo, nullptr, &current) != 0)
            return false;
        if (current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = lifecycle::OnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(signo, &action, nullptr) != 0)
            return false;
    }
    return true;
}

bool LifecycleAdapter::Start(const std::vector<std::string>& handedOver) {
    // Set before the launch, so a quit arriving during it still tears the delegate down.
    m_started = true;
    const bool launched = m_delegate.DidFinishLaunching(handedOver);
    m_delegate.DidBecomeActive();
    return launched;
}

void LifecycleAdapter::Quit() {
    if (m_quit)
        return;
    // Set before the delegate is called, because quitting emits aboutToQuit, which calls Quit
    // again.
    m_quit = true;
    if (m_started) {
        m_delegate.DidEnterBackground();
        m_delegate.WillTerminate();
    }
    QCoreApplication::quit();
}

void LifecycleAdapter::RequestQuit() {
    if (m_quit || AskFirst())
        return;
    Quit();
}

bool LifecycleAdapter::AskFirst() {
    if (m_asking)
        return true;
    if (!m_started)
        return false;
    // Set before the call, so an answer given within it can still clear the flag.
    m_asking = true;
    // The answer may come after the adapter is gone; the guarded pointer then reads null.
    QPointer<LifecycleAdapter> self(this);
    const bool asked = m_delegate.AskBeforeTerminate([self](bool closed) {
        if (self == nullptr)
            return;
        self->m_asking = false;
        // Once the answer's own call is over: the next document may ask, or the program ends.
        if (closed)
            QMetaObject::invokeMethod(
                self.data(), [self] { self->RequestQuit(); }, Qt::QueuedConnection);
    });
    if (!asked)
        m_asking = false;
    return asked;
}

bool LifecycleAdapter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_delegate.Window() && event->type() == QEvent::Close) {
        // The window stays while a document asks about its edits.
        if (!m_quit && AskFirst()) {
            // Qt closes the window unless the event is ignored; returning true only stops further
            // handling.
            event->ignore();
            return true;
        }
        Quit();
    }
    return QObject::eventFilter(watched, event);
}
