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

/// Runs the loop once, sleeping until an event arrives: a wait for work on other threads (a
/// worker's result, a drawn tile, an animation's frame) that neither spins nor wakes on its own
/// clock, so the main thread takes no processor time from the workers it waits for and the CPU
/// column counts only the screen's work. Everything the benchmarks wait for reaches the main
/// thread as an event; `boundMs` only keeps a wait for something that never comes from hanging.
inline void WaitForEvents(int boundMs = 100) {
    QApplication* app = EnsureBenchApp();
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(boundMs);
    app->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
