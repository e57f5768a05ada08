// The benchmarks' one QApplication, on the offscreen platform unless another was chosen; made
// at the first call.
#pragma once

#include <QApplication>
#include <QTimer>

#include <cstdlib>

inline QApplication* EnsureBenchApp() {
    static int argc = 1;
    static char name[] = "ostx_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return app;
}

/// Runs the loop once, sleeping until an event arrives or a millisecond passed: a wait for work
/// on other threads that does not spin, so the process's CPU time counts only work.
inline void WaitForEventsBriefly() {
    QApplication* app = EnsureBenchApp();
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(1);
    app->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
