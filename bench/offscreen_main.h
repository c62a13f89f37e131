// The main() of the benchmarks that need the window system: Qt's offscreen
// platform, one QApplication, then every benchmark of the program.
#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

inline int RunBenchmarksOffscreen(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
