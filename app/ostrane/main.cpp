// ostrane: the application. Usage:
//   ostrane [--home DIR] [--device phone|tablet] [--exit-after-first-paint] [FILE...]
// With a program already running on that home, the files are handed to it and this start ends
// at once; otherwise the program starts and opens them itself.
#include "appbase/heap-tuning.h"
#include "appbase/home.h"
#include "appbase/store-registry.h"
#include "app/sheet/gridwell-registration.h"
#include "app/sheet/template-page-renderer.h"
#include "app/shell/account-stores.h"
#include "app/shell/app-delegate.h"
#include "app/shell/desktop-sync-server.h"
#include "app/shell/document-records.h"
#include "app/shell/hand-over-server.h"
#include "app/shell/lifecycle.h"
#include "app/shell/tab-screens.h"
#include "app/slides/pdf/pdf-screen.h"
#include "app/slides/slide-deck-page-renderer.h"
#include "app/slides/stagewell-document-pane-maker.h"
#include "app/slides/stagewell-registration.h"
#include "app/sync/accounts/sync-account-screens.h"
#include "app/ui/first-paint.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/template-page-renderer.h"
#include "core/scratch.h"
#include "samples.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QWidget>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The session bus library keeps a buffer the leak checker cannot see it hold (the xcb platform
// talks to the bus for its theme); it is not ours to free. The flick recognizer a kinetic
// scroller's grab registers (the slide picker's list) is Qt's gesture manager's, which keeps it
// past the program's end.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:QScroller::grabGesture\n";
}

namespace ostrane_main {

constexpr const char kUsage[] =
    "usage: ostrane [--home DIR] [--device phone|tablet] [--exit-after-first-paint] [FILE...]\n"
    "  --device phone            the phone's idiom in a 320 x 480 window\n"
    "  --device tablet           the tablet's idiom in a 768 x 1024 window\n"
    "                            (without --device: the phone's idiom in a 1024 x 768 window)\n"
    "  --exit-after-first-paint  once the first document's screen is painted, print\n"
    "                            \"first-paint-ms N\" (milliseconds since the start) and quit;\n"
    "                            a question instead (a password, a damaged file) is written\n"
    "                            to stderr and the run ends with status 1\n";

/// The device `--device` names: its idiom and the window's first size in points (portrait, as
/// the device's screen is taken). False for a name it does not know.
bool ChooseDevice(const char* name, AppDelegateOptions* options) {
    if (std::strcmp(name, "phone") == 0) {
        options->idiom = InterfaceIdiom::Phone;
        options->windowWidth = 320;
        options->windowHeight = 480;
        return true;
    }
    if (std::strcmp(name, "tablet") == 0) {
        options->idiom = InterfaceIdiom::Tablet;
        options->windowWidth = 768;
        options->windowHeight = 1024;
        return true;
    }
    return false;
}

/// OSTRANE_FIRST_SELECTION="START,END" (character positions of the main text) selects that range
/// once the first document shows, with the line loupe over its end: a still for pictures.
void TakeFirstSelection() {
    const char* text = std::getenv("OSTRANE_FIRST_SELECTION");
    if (text == nullptr)
        return;
    const char* end = text + std::strlen(text);
    uint32_t start = 0, stop = 0;
    auto first = std::from_chars(text, end, start);
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != ',')
        return;
    auto second = std::from_chars(first.ptr + 1, end, stop);
    if (second.ec != std::errc() || second.ptr != end)
        return;
    SetWordScreenFirstPaintSelection(start, stop);
}

/// A file named on the command line, made absolute from the current folder.
std::string Absolute(const char* argument) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argument)))
        .toStdString();
}

} // namespace ostrane_main

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    // The sync service is advertised through avahi's DNS-SD compatibility library, which
    // otherwise warns on stderr at every start. Set before any thread can read the environment.
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    // On X11 the toolkit hands each repaint to the server through shared memory and waits for
    // the server's completion event: three wake-ups for every turn of the caret's blink, which
    // is all an open document does while nobody types. Through the connection itself a repaint
    // costs one (the first screen shows as fast). Kept when the user chose either way.
    ::setenv("QT_XCB_NO_MITSHM", "1", 0);
    // Before anything allocates: keystrokes in long text must not return the heap's top to the
    // system and take it back each time.
    TuneHeapForInteractiveUse();
    // The toolkit takes its own options (-platform, -display ...) out of the list first.
    QApplication app(argc, argv);
    const char* homeArgument = nullptr;
    bool exitAfterFirstPaint = false;
    std::vector<std::string> files;
    bool onlyFiles = false;
    AppDelegateOptions options;
    for (int i = 1; i < argc; ++i) {
        if (!onlyFiles && std::strcmp(argv[i], "--") == 0) {
            onlyFiles = true;
        } else if (!onlyFiles && std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            homeArgument = argv[++i];
        } else if (!onlyFiles && std::strcmp(argv[i], "--device") == 0) {
            if (i + 1 >= argc || !ostrane_main::ChooseDevice(argv[i + 1], &options)) {
                std::fprintf(stderr, "ostrane: --device takes phone or tablet\n%s",
                             ostrane_main::kUsage);
                return 2;
            }
            ++i;
        } else if (!onlyFiles && std::strcmp(argv[i], "--exit-after-first-paint") == 0) {
            exitAfterFirstPaint = true;
        } else if (!onlyFiles &&
                   (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) {
            std::printf("%s", ostrane_main::kUsage);
            return 0;
        } else if (!onlyFiles && argv[i][0] == '-') {
            std::fprintf(stderr, "ostrane: unexpected argument %s\n%s", argv[i],
                         ostrane_main::kUsage);
            return 2;
        } else {
            files.push_back(ostrane_main::Absolute(argv[i]));
        }
    }
    if (exitAfterFirstPaint && files.empty()) {
        std::fprintf(stderr, "ostrane: --exit-after-first-paint needs a file\n%s",
                     ostrane_main::kUsage);
        return 2;
    }
    // Set once the lifecycle exists; the first paint comes later, from the event loop.
    LifecycleAdapter* lifecycleForQuit = nullptr;
    // Set when a question came up in a run that nobody answers.
    bool unanswered = false;
    if (exitAfterFirstPaint) {
        // The first document's screen, whichever kind it is, ends the run once painted.
        auto told = std::make_shared<bool>(false);
        std::function<void()> firstPaint = [started, told, &lifecycleForQuit] {
            if (*told)
                return; // a second screen painting before the quit comes
            *told = true;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            std::printf("first-paint-ms %lld\n", static_cast<long long>(ms.count()));
            std::fflush(stdout);
            // Quit as closing the window does, once the screen's own call is over: a document
            // left without its close would be offered for recovery at the next start.
            QMetaObject::invokeMethod(
                qApp,
                [&lifecycleForQuit] {
                    if (lifecycleForQuit != nullptr)
                        lifecycleForQuit->Quit();
                    else
                        QApplication::exit(0);
                },
                Qt::QueuedConnection);
        };
        SetWordScreenFirstPaintHook(firstPaint);
        SetStagewellScreenFirstPaintHook(firstPaint);
        SetDocumentScreenFirstPaintHook(firstPaint);
        // A question (a password, a damaged file) is not waited on: its words go to stderr and
        // the run ends as a failure, quitting as closing the window does.
        SetUnattendedQuestionHook([told, &unanswered, &lifecycleForQuit](const std::string& words) {
            *told = true; // no first paint is reported after it
            std::fprintf(stderr, "ostrane: %s\n", words.c_str());
            std::fflush(stderr);
            if (unanswered)
                return;
            unanswered = true;
            QMetaObject::invokeMethod(
                qApp,
                [&lifecycleForQuit] {
                    if (lifecycleForQuit != nullptr)
                        lifecycleForQuit->Quit();
                    else
                        QApplication::exit(1);
                },
                Qt::QueuedConnection);
        });
        // Nobody is there to answer a question: a document's own suspended edits come back,
        // another document's are left for a later run.
        SetDocumentOpenUnattended(true);
    }
    ostrane_main::TakeFirstSelection();
    AppHome home;
    if (ResolveAppHome(homeArgument, &home) != 0) {
        std::fprintf(stderr, "ostrane: cannot use the home %s\n",
                     homeArgument != nullptr ? homeArgument : "(default)");
        return 1;
    }
    // A program already running on this home takes the files.
    const std::string socketPath = HandOverSocketPath(home);
    if (SendHandOver(socketPath, files, 2000)) {
        // A second window on one home would write over the first one's settings.
        if (files.empty())
            std::fprintf(stderr, "ostrane: already running on the home %s\n", home.root.c_str());
        return 0;
    }
    if (PrepareAppHome(home) != 0) {
        std::fprintf(stderr, "ostrane: cannot use the home %s\n", home.root.c_str());
        return 1;
    }
    // Scratch folders of documents whose program died go before anything opens a document.
    (void)ScratchRemoveAbandonedFolders();

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("Ostrane"));
    options.home = home;
    options.installSamples = InstallSampleDocuments;
    // The desktop-sync server: paired desktops sync with this device over the local network.
    options.sync.makeServer = DesktopSyncServerMaker();
    // The cloud store with its providers, opened over the delegate's services.
    AccountStores stores;
    SyncAccountStoreHandles accountHandles;
    options.sync.accountStores = &stores;
    options.openStores = AccountStoresOpener(stores, &accountHandles);
    options.accountHandles = &accountHandles;
    options.registerScreens = [](const ShellServices& services) {
        RegisterTabScreens(services);
        RegisterWordScreens(*services.factory, services);
        RegisterPdfScreens(*services.factory, services);
        // The presentation screen; its document view comes from the view side's maker.
        RegisterStagewellScreens(*services.factory, services, StagewellDocumentPaneMaker(services));
        // The spreadsheet screen: a spinner while the workbook opens, then its grid views.
        RegisterGridwellScreens(*services.factory, services);
        RegisterWordTemplateRenderers(*services.renderers);
        // Presentation templates and macro-enabled decks in the web viewer.
        RegisterSlideDeckRenderers(*services.renderers);
        // Spreadsheet templates in the web viewer.
        RegisterSheetTemplateRenderers(*services.renderers);
    };
    OstraneAppDelegate delegate(std::move(options));
    LifecycleAdapter lifecycle(delegate);
    lifecycleForQuit = &lifecycle;
    if (!lifecycle.CatchSignals())
        std::fprintf(stderr, "ostrane: cannot catch the quit signals\n");
    HandOverServer handOver([&delegate](const std::string& path) {
        (void)delegate.HandleOpenFile(path);
        if (QWidget* window = delegate.Window()) {
            window->raise();
            window->activateWindow();
        }
    });
    if (!handOver.Listen(socketPath))
        std::fprintf(stderr, "ostrane: files handed over later will not reach this window\n");
    (void)lifecycle.Start(files);
    // Closing the window, the last one, ends the program.
    const int status = QApplication::exec();
    return unanswered ? 1 : status;
}
