// The gallery program: shows the gallery window on the display and, with --shot PATH, takes
// a screenshot of it from the display server once it is drawn, writes it as PNG and quits.
#include "gallery.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The session bus library keeps a buffer the leak checker cannot see it hold (the xcb platform
// talks to the bus for its theme); it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
    const char* shot = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--shot") == 0)
            shot = argv[i + 1];
    // A display server, not the offscreen platform the tests default to.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication* app = app_test::EnsureQtApp();
    app_test::Gallery gallery;
    gallery.move(0, 0);
    gallery.show();
    if (shot == nullptr)
        return app->exec();
    if (!QTest::qWaitForWindowExposed(&gallery, 20000)) {
        std::fprintf(stderr, "gallery: the window was never shown\n");
        return 2;
    }
    QTest::qWait(300); // let every pending paint reach the server
    const QPixmap picture = gallery.screen()->grabWindow(gallery.winId());
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(shot), "PNG")) {
        std::fprintf(stderr, "gallery: cannot write %s\n", shot);
        return 1;
    }
    return 0;
}
