// ostsync serve: the desktop sync server without a window. The passcode screen's part is
// played by stdout ("passcode NNNN" when --pair is given); everything else is logged to stderr.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "appbase/preferences.h"
#include "appbase/search-database.h"
#include "appbase/sync-services.h"
#include "app/sync/pairing-view-controller.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/qt-scheduler.h"
#include "sync/desktop/desktop-server.h"
#include "sync/desktop/paired-desktops.h"
#include "sync/desktop/protocol-handler.h"

namespace {

// Accepts a whole number from 0 to max inclusive and leaves *out untouched otherwise. "8080x"
// fails since parsing stops before the end of the text, and an overflowing number fails through
// ec.
bool ParseNumber(const std::string& text, int64_t* out, int64_t max) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max)
        return false;
    *out = value;
    return true;
}

/// A timer length from the environment (tests shorten them), else the default.
int64_t EnvMs(const char* name, int64_t fallback) {
    // Takes 1 to 3600000 milliseconds, one hour at most. "250" gives 250, while an unset variable,
    // "0", "-5" or "2s" gives the fallback.
    const char* text = std::getenv(name);
    int64_t value = 0;
    return text != nullptr && ParseNumber(text, &value, 3600000) && value > 0 ? value : fallback;
}

/// Alerts without a screen: their titles go to the log, answered as dismissed.
class LoggedAlerts : public IAlerts {
public:
    // The answer is posted to the event loop instead of being called here, so the caller has its
    // alert id before the answer arrives. The tag is copied into the lambda because the request
    // may be gone by then.
    AlertId Show(const AlertRequest& request, Answer answer) override {
        ConsoleLog("OSTX alert: %s", request.title.c_str());
        if (answer)
            QTimer::singleShot(0, [answer, tag = request.tag] { answer(tag, kAlertDismissed); });
        // Incremented before use, so ids start at 1 and 0 is never handed out.
        return ++m_next;
    }
    void Dismiss(AlertId) override {}

private:
    AlertId m_next = 0;
};

class LoggedDelegate : public IProtocolDelegate {
public:
    void CannotSync(bool newer) override {
        ConsoleLog("OSTX sync: the desktop speaks a %s protocol", newer ? "newer" : "older");
    }
    void SyncStarted() override { ConsoleLog("OSTX sync: started"); }
    void SyncFromDeviceStarted() override { ConsoleLog("OSTX sync: asked the desktop"); }
    void SyncStopped() override { ConsoleLog("OSTX sync: stopped"); }
    void SyncInterrupted() override { ConsoleLog("OSTX sync: interrupted"); }
};

/// The passcode "screen": stdout. The passcode is shown, never logged.
class StdoutDisplay : public IPasscodeDisplay {
public:
    void SetTitle(const std::string&) override {}
    void SetPasscode(const std::string& digits) override {
        // Flushed at once, since stdout into a pipe is buffered and the reader needs the passcode
        // while pairing is still open.
        std::printf("passcode %s\n", digits.c_str());
        std::fflush(stdout);
    }
};

// Sends one reply line for a control command. Without the flush, a controlling program that waits
// for the reply would hang on a buffered pipe.
void Answer(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int RunServe(int argc, char** argv, const std::vector<std::string>& args) {
    std::string listen, homeArgument;
    // Zero seconds means no time limit. The port may be 0 too, so the number in use is later read
    // back from the handler.
    int64_t port = 0, seconds = 0;
    bool pair = false, control = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--listen" && hasValue) {
            listen = args[++i];
        } else if (a == "--port" && hasValue) {
            if (!ParseNumber(args[++i], &port, 65535)) {
                std::fprintf(stderr, "ostsync: --port takes 0 to 65535\n");
                return 2;
            }
        } else if (a == "--for" && hasValue) {
            // The upper bound is 365 days in seconds, 31536000.
            if (!ParseNumber(args[++i], &seconds, 86400 * 365)) {
                std::fprintf(stderr, "ostsync: --for takes a number of seconds\n");
                return 2;
            }
        } else if (a == "--home" && hasValue) {
            homeArgument = args[++i];
        } else if (a == "--pair") {
            pair = true;
        } else if (a == "--control") {
            control = true;
        } else {
            // An option that needs a value but stands last also lands here, because each of those
            // branches requires hasValue.
            std::fprintf(stderr, "ostsync: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    AppHome home;
    if (ResolveAppHome(homeArgument.empty() ? nullptr : homeArgument.c_str(), &home) != 0 ||
        PrepareAppHome(home) != 0) {
        std::fprintf(stderr, "ostsync: cannot use the home %s\n",
                     homeArgument.empty() ? "(default)" : homeArgument.c_str());
        return 1;
    }
    // The application and the services below are declared ahead of the handler and the pairing
    // screen, which hold pointers or references to them. Reverse destruction then takes the users
    // down first.
    QCoreApplication application(argc, argv);
    QSettingsUserDefaults defaults(home.preferencesFile);
    FileUtils files(AppFolders::FromHome(home));
    Preferences preferences(defaults, files);
    QtScheduler scheduler;
    LoggedAlerts alerts;
    LoggedDelegate delegate;

    DesktopServerSetup setup;
    setup.preferences = &preferences;
    setup.defaults = &defaults;
    setup.files = &files;
    setup.scheduler = &scheduler;
    setup.alerts = &alerts;
    // The file-name index of the same home, told of every upload and deletion as the
    // application's would be.
    const std::shared_ptr<SearchDatabase> index = SearchDatabase::Open(files, nullptr);
    // Looks the index up at each call. It yields null when the index could not be opened, which
    // does not stop the server from starting here, whereas RunSearch gives up in that case.
    setup.searchIndex = [&index] { return index.get(); };
    setup.listenAddress = listen;
    // The cast loses nothing, as ParseNumber has already limited the port to 65535.
    setup.port = uint16_t(port);
    if (const char* name = std::getenv("OSTSYNC_INTERFACE"))
        setup.interfaceName = name;
    setup.idleTimeoutMs = EnvMs("OSTSYNC_TEST_IDLE_MS", SyncLimits::kIdleTimeoutMs);
    setup.stallTimeoutMs = EnvMs("OSTSYNC_TEST_STALL_MS", SyncLimits::kStallTimeoutMs);
    setup.headerTimeoutMs = EnvMs("OSTSYNC_TEST_HEADER_MS", SyncLimits::kHeaderTimeoutMs);
    ProtocolHandler handler(&delegate, DesktopServerPorts(setup));
    handler.SetupServer();
    if (!handler.IsServerSetup() || handler.GetPort() == 0) {
        std::fprintf(stderr, "ostsync: the server cannot listen\n");
        return 1;
    }
    // Printed once the server is listening and before pairing can print a passcode, so a script
    // can wait for this line and then connect.
    std::printf("port %u\n", unsigned(handler.GetPort()));
    std::fflush(stdout);

    PasscodeSourceFromEnvironment passcodes;
    StdoutDisplay display;
    PairingScreenPorts screenPorts;
    screenPorts.host = &handler;
    screenPorts.alerts = &alerts;
    screenPorts.passcodes = &passcodes;
    screenPorts.display = &display;
    screenPorts.store = [&](const std::string& name, const std::string& id) {
        return StorePairedDesktop(preferences, defaults, files, name, id);
    };
    bool screenShown = false;
    // The close callback has to be in the ports before the screen is built from them, so it
    // reaches the screen through this pointer, which is null until construction is over.
    PairingViewController* screen = nullptr;
    screenPorts.close = [&] {
        // Cleared before the screen is told to disappear, so a later "pair" command knows there is
        // no showing left to end.
        screenShown = false;
        if (screen != nullptr)
            screen->ViewWillDisappear();
    };
    PairingViewController pairing(std::move(screenPorts));
    screen = &pairing;
    if (pair) {
        screenShown = true;
        pairing.ViewWillAppear();
    }

    std::unique_ptr<QSocketNotifier> input;
    // Holds input that has no newline yet. If a read brings "pair\nsta", "pair" runs now and "sta"
    // waits for the rest of its line.
    std::string pending;
    if (control) {
        // Commands are handled on the event loop's own thread, between its other events, so they
        // need no locking against the server's callbacks there.
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, [&] {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                // At end of input the descriptor stays readable, so an enabled notifier would fire
                // without pause. The server itself keeps running.
                input->setEnabled(false);
                return;
            }
            pending.append(buffer, size_t(got));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line == "pair") {
                    // A repeated "pair" ends the current showing before it starts the next, so
                    // that two appearances never follow each other without a disappearance between
                    // them.
                    if (screenShown)
                        pairing.ViewWillDisappear();
                    screenShown = true;
                    pairing.ViewWillAppear();
                } else if (line == "unpair") {
                    screenShown = false;
                    pairing.ViewWillDisappear();
                } else if (line == "state 0" || line == "state 1") {
                    handler.UpdateServerState(line == "state 1" ? ServerState::kDocumentShowing
                                                                : ServerState::kBrowserShowing);
                } else if (line == "cancel") {
                    handler.CancelSync();
                } else if (line == "quit") {
                    // Answered before quitting because the return skips the common "ok" below.
                    // Commands still waiting in pending are not run.
                    Answer("ok");
                    QCoreApplication::quit();
                    return;
                } else {
                    Answer("unknown");
                    // Skips the "ok" below, so an unknown command gets exactly one reply.
                    continue;
                }
                Answer("ok");
            }
            // Only an unfinished line is left at this point. Dropping it beyond 1024 bytes keeps
            // input without newlines from growing the buffer for ever.
            if (pending.size() > 1024)
                pending.clear();
        });
    }
    // The timer is armed before exec() but fires inside it, so the time limit ends the loop the
    // same way as the "quit" command does.
    if (seconds > 0)
        QTimer::singleShot(std::chrono::seconds(seconds), [] { QCoreApplication::quit(); });
    const int rc = QCoreApplication::exec();
    // The screen uses the handler as its host, so it is taken down while the server still exists.
    pairing.ViewWillDisappear();
    handler.ShutDownServer();
    return rc;
}
