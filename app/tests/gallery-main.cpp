// The gallery program: shows the gallery window on the display and, with --shot PATH, takes
// a screenshot of it from the display server once it is drawn, writes it as PNG and quits.
// With --controls it shows the controls' gallery instead: after the shot it writes, to the
// --points file, where to click (the toolbar's group button, its plain button, a spot outside,
// in screen coordinates), logs the clickable toolbar's delegate calls to the --log file, and
// runs until killed. With --pickers it shows the wizard and the folder picker, with --paging the
// paging toolbars, with --accounts the account screens, with --scroll the scroll view held
// mid-flick (then, after the shot, the point where a drag starts and the movements logged).
#include "accounts-gallery.h"
#include "controls-gallery.h"
#include "gallery.h"
#include "paging-gallery.h"
#include "pickers-gallery.h"
#include "qt-test-env.h"
#include "scroll-gallery.h"

#include "app/ui/qt-scheduler.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

// The session bus library keeps a buffer the leak checker cannot see it hold (the xcb platform
// talks to the bus for its theme); it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace gallery_main {

const char* Option(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return nullptr;
}

bool Flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

/// Shows the window, waits until it is drawn (and `settleMs` more) and writes its picture.
int Shoot(QWidget& window, const char* shot, int settleMs) {
    if (!QTest::qWaitForWindowExposed(&window, 20000)) {
        std::fprintf(stderr, "gallery: the window was never shown\n");
        return 2;
    }
    QTest::qWait(settleMs); // let every pending paint and fade reach the server
    const QPixmap picture = window.screen()->grabWindow(window.winId());
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(shot), "PNG")) {
        std::fprintf(stderr, "gallery: cannot write %s\n", shot);
        return 1;
    }
    return 0;
}

} // namespace gallery_main

int main(int argc, char** argv) {
    const char* shot = gallery_main::Option(argc, argv, "--shot");
    // A display server, not the offscreen platform the tests default to.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication* app = app_test::EnsureQtApp();
    if (gallery_main::Flag(argc, argv, "--controls")) {
        QtScheduler scheduler;
        std::ofstream log;
        if (const char* path = gallery_main::Option(argc, argv, "--log"))
            log.open(path);
        app_test::ControlsGallery gallery(
            scheduler, [&log](const std::string& line) { log << line << std::endl; });
        gallery.move(0, 0);
        gallery.show();
        if (!QTest::qWaitForWindowExposed(&gallery, 20000)) {
            std::fprintf(stderr, "gallery: the window was never shown\n");
            return 2;
        }
        gallery.OpenToolbarLists();
        if (shot != nullptr) {
            if (const int status = gallery_main::Shoot(gallery, shot, 1000))
                return status;
        }
        gallery.CloseShownLists();
        gallery.WatchList();
        if (const char* path = gallery_main::Option(argc, argv, "--points")) {
            const QPoint g = gallery.mapToGlobal(gallery.GroupButtonPoint());
            const QPoint p = gallery.mapToGlobal(gallery.PlainButtonPoint());
            const QPoint o = gallery.mapToGlobal(gallery.OutsidePoint());
            std::ofstream points(std::string(path) + ".part");
            points << g.x() << ' ' << g.y() << ' ' << p.x() << ' ' << p.y() << ' ' << o.x() << ' '
                   << o.y() << '\n';
            points.close();
            std::rename((std::string(path) + ".part").c_str(), path);
        }
        return app->exec();
    }
    if (gallery_main::Flag(argc, argv, "--pickers")) {
        app_test::PickersGallery pickers;
        pickers.move(0, 0);
        pickers.show();
        if (shot == nullptr)
            return app->exec();
        return gallery_main::Shoot(pickers, shot, 300);
    }
    if (gallery_main::Flag(argc, argv, "--paging")) {
        // The paging toolbars: the shot with the panel open and a tooltip shown, then the points
        // to click (beside the bar, on its first button) and the presses logged until killed.
        QtScheduler scheduler;
        std::ofstream log;
        if (const char* path = gallery_main::Option(argc, argv, "--log"))
            log.open(path);
        app_test::PagingGallery gallery(
            scheduler, [&log](const std::string& line) { log << line << std::endl; });
        gallery.move(0, 0);
        gallery.show();
        if (!QTest::qWaitForWindowExposed(&gallery, 20000)) {
            std::fprintf(stderr, "gallery: the window was never shown\n");
            return 2;
        }
        gallery.OpenPanelAndHoldTooltip();
        if (shot != nullptr) {
            if (const int status = gallery_main::Shoot(gallery, shot, 2000))
                return status;
        }
        gallery.Release();
        QTest::qWait(500);
        if (const char* path = gallery_main::Option(argc, argv, "--points")) {
            const QPoint o = gallery.mapToGlobal(gallery.OutsidePoint());
            const QPoint b = gallery.mapToGlobal(gallery.BarButtonPoint());
            std::ofstream points(std::string(path) + ".part");
            points << o.x() << ' ' << o.y() << ' ' << b.x() << ' ' << b.y() << '\n';
            points.close();
            std::rename((std::string(path) + ".part").c_str(), path);
        }
        return app->exec();
    }
    if (gallery_main::Flag(argc, argv, "--scroll")) {
        // The scroll view: the shot mid-flick, then the page back at the top, the drag's start
        // written to the --points file and every finished movement logged until killed.
        std::ofstream log;
        if (const char* path = gallery_main::Option(argc, argv, "--log"))
            log.open(path);
        app_test::ScrollGallery gallery(
            [&log](const std::string& line) { log << line << std::endl; });
        gallery.move(0, 0);
        gallery.show();
        if (!QTest::qWaitForWindowExposed(&gallery, 20000)) {
            std::fprintf(stderr, "gallery: the window was never shown\n");
            return 2;
        }
        gallery.FlingDownAndHold();
        if (shot != nullptr) {
            if (const int status = gallery_main::Shoot(gallery, shot, 300))
                return status;
        }
        gallery.Settle();
        QTest::qWait(100);
        if (const char* path = gallery_main::Option(argc, argv, "--points")) {
            const QPoint start = gallery.mapToGlobal(gallery.DragStartPoint());
            std::ofstream points(std::string(path) + ".part");
            points << start.x() << ' ' << start.y() << '\n';
            points.close();
            std::rename((std::string(path) + ".part").c_str(), path);
        }
        return app->exec();
    }
    if (gallery_main::Flag(argc, argv, "--accounts")) {
        app_test::AccountsGallery accounts;
        accounts.move(0, 0);
        accounts.show();
        if (shot == nullptr)
            return app->exec();
        return gallery_main::Shoot(accounts, shot, 300);
    }
    app_test::Gallery gallery;
    gallery.move(0, 0);
    gallery.show();
    if (shot == nullptr)
        return app->exec();
    return gallery_main::Shoot(gallery, shot, 300);
}
