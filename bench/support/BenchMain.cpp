#include "RunBenchmarks.hpp"

#include <QApplication>

#include <cstdlib>

// Benchmarks that paint or lay out text need a GUI application (widgets included); the offscreen platform needs no display.
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return velmora::bench::runBenchmarks(argc, argv);
}
