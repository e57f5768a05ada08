// The benchmarks' one QApplication, on the offscreen platform unless another was chosen; made
// at the first call.
#pragma once

#include <QApplication>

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
