// ostrane: the application. One window, "Ostrane", holding the local file browser on the home's
// local files folder. Usage: ostrane [--home DIR]
#include "app/base/home.h"
#include "app/ui/app-shell.h"
#include "core/scratch.h"
#include "samples.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

#include <cstdio>
#include <cstring>

// The session bus library keeps a buffer the leak checker cannot see it hold (the xcb platform
// talks to the bus for its theme); it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    // The toolkit takes its own options (-platform, -display ...) out of the list first.
    QApplication app(argc, argv);
    const char* homeArgument = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            homeArgument = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: ostrane [--home DIR]\n");
            return 0;
        } else {
            std::fprintf(stderr, "ostrane: unexpected argument %s\nusage: ostrane [--home DIR]\n",
                         argv[i]);
            return 2;
        }
    }
    AppHome home;
    if (ResolveAppHome(homeArgument, &home) != 0 || PrepareAppHome(home) != 0) {
        std::fprintf(stderr, "ostrane: cannot use the home %s\n",
                     homeArgument != nullptr ? homeArgument : "(default)");
        return 1;
    }
    // Scratch folders of documents whose program died go before anything opens a document.
    (void)ScratchRemoveAbandonedFolders();

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("Ostrane"));
    AppShellOptions options;
    options.home = home;
    options.installSamples = InstallSampleDocuments;
    AppShell shell(std::move(options));
    shell.Window()->show();
    // Closing the window, the last one, ends the program.
    return QApplication::exec();
}
