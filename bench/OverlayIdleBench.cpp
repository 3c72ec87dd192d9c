// The desktop charm's own CPU cost on a real X server: over 30 s at rest after it has settled, and over 10 s of
// continuous swinging. It starts its own Xvfb with a compositing manager, so it has its own main.
#include "support/OverlayBench.hpp"

#include <QApplication>

#include <cstdio>
#include <cstring>

using namespace velmora;
using velmora::bench::cpuSeconds;
using velmora::bench::runFor;

namespace {

struct Phase {
    const char* name;
    double seconds;
    double cpu;
    quint64 frames;
    quint64 pointerReads;
};

void report(const Phase& p)
{
    // Google Benchmark's console columns: name, time, CPU, iterations, then counters.
    std::printf("%-34s %10.0f ms %10.1f ms %10d frames=%llu pointerReads=%llu cpuPerWallSecond=%.4f\n", p.name,
                p.seconds * 1000, p.cpu * 1000, 1, static_cast<unsigned long long>(p.frames),
                static_cast<unsigned long long>(p.pointerReads), p.cpu / p.seconds);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--benchmark_list_tests") == 0 || std::strcmp(argv[i], "--benchmark_list_tests=true") == 0) {
            std::printf("BM_OverlaySettled30s\nBM_OverlaySwinging10s\n");
            return 0;
        }

    test::XvfbFixture server;
    if (!bench::startCompositedServer(server, "overlay"))
        return 1;
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        bench::SettledOverlay overlay;
        if (!overlay.build(bench::SettledOverlay::Until::stopped))
            return 1;
        OverlayController& controller = *overlay.controller;
        bench::printConsoleHeader(34);

        auto measure = [&](const char* name, int ms, const std::function<void()>& every, int periodMs) {
            const quint64 frames = controller.frameCount();
            const quint64 reads = controller.pointerReads();
            const double cpu0 = cpuSeconds();
            runFor(ms, every, periodMs);
            return Phase{name, ms / 1000.0, cpuSeconds() - cpu0, controller.frameCount() - frames,
                         controller.pointerReads() - reads};
        };

        const Phase settled = measure("BM_OverlaySettled30s", 30000, {}, 0);
        report(settled);

        const Phase swinging = measure("BM_OverlaySwinging10s", 10000,
                                       bench::swingingNudges(controller.interactionView()), bench::nudgePeriodMs);
        report(swinging);
        if (!controller.isAnimating())
            std::fprintf(stderr, "note: the charm came to rest before the swinging phase ended\n");
        std::fflush(stdout);
    }
    server.stop();
    return status;
}
