// The main() of the benchmarks that need the window system: Qt's offscreen
// platform, one QApplication, then every benchmark of the program.
#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

#include <vector>

inline int RunBenchmarksOffscreen(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The same for programs whose runs are compared with each other: their
// repetitions interleave at random, so that a load on the machine that
// comes and goes falls on all of them alike. A flag given on the command
// line still rules (it comes after this one).
inline int RunBenchmarksOffscreenInterleaved(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    const int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    return RunBenchmarksOffscreen(count, args.data());
}
