// The desktop charm's own CPU cost on a real X server: over 30 s at rest after it has settled, and over 10 s of
// continuous swinging. It starts its own Xvfb with a compositing manager before the application object, so it
// has its own main; Google Benchmark runs the phases (repetitions, filters and output files as usual).
#include "support/OverlayBench.hpp"

#include <memory>

using namespace velmora;

namespace {

bench::X11Session* session = nullptr;
std::unique_ptr<bench::SettledOverlay> overlay;

// The overlay, built and settled by the first benchmark that runs; null, with the benchmark skipped, when not.
OverlayController* settledController(benchmark::State& state)
{
    if (!session->start(state))
        return nullptr;
    if (!overlay) {
        overlay = std::make_unique<bench::SettledOverlay>();
        if (!overlay->build(bench::SettledOverlay::Until::stopped)) {
            overlay.reset();
            state.SkipWithError("the overlay did not settle");
            return nullptr;
        }
    }
    return overlay->controller.get();
}

void count(benchmark::State& state, const bench::Stretch& stretch, quint64 frames, quint64 pointerReads)
{
    state.counters["frames"] = double(frames);
    state.counters["pointerReads"] = double(pointerReads);
    state.counters["cpuPerWallSecond"] = stretch.seconds > 0 ? stretch.cpu / stretch.seconds : 0;
}

void BM_OverlaySettled30s(benchmark::State& state)
{
    OverlayController* controller = settledController(state);
    if (!controller)
        return;
    // A repetition after the swinging phase waits for the charm to stop again.
    if (controller->isAnimating() && !bench::runUntil([&] { return !controller->isAnimating(); }, 60000)) {
        state.SkipWithError("the charm did not settle");
        return;
    }
    const quint64 frames = controller->frameCount();
    const quint64 reads = controller->pointerReads();
    const bench::Stretch stretch = bench::measureStretch(state, 30000);
    count(state, stretch, controller->frameCount() - frames, controller->pointerReads() - reads);
}
BENCHMARK(BM_OverlaySettled30s)->Apply(bench::oneStretch);

void BM_OverlaySwinging10s(benchmark::State& state)
{
    OverlayController* controller = settledController(state);
    if (!controller)
        return;
    const quint64 frames = controller->frameCount();
    const quint64 reads = controller->pointerReads();
    const bench::Stretch stretch =
        bench::measureStretch(state, 10000, bench::swingingNudges(controller->interactionView()), bench::nudgePeriodMs);
    count(state, stretch, controller->frameCount() - frames, controller->pointerReads() - reads);
    if (!controller->isAnimating())
        std::fprintf(stderr, "note: the charm came to rest before the swinging phase ended\n");
}
BENCHMARK(BM_OverlaySwinging10s)->Apply(bench::oneStretch);

} // namespace

int main(int argc, char** argv)
{
    bench::X11Session x11(argc, argv, "overlay");
    session = &x11;
    const int status = bench::runBenchmarks(argc, argv);
    overlay.reset();
    return status;
}
