#include "overlay/CharmPhysics.hpp"

#include "../tests/support/CharmPhysicsScript.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace velmora;

namespace {

constexpr double kFrame = 1.0 / 60.0;

CharmPhysics hungCharm()
{
    CharmPhysics p;
    p.layout({1440, 900}, 148, 220, 700, {0.02, 0.55});
    return p;
}

// One 60 Hz frame (four substeps) of a charm swinging freely after a push.
void BM_SwingingFrame(benchmark::State& state)
{
    CharmPhysics p = hungCharm();
    p.kick({500, -150}, 1.5, 4);
    int frames = 0;
    for (auto _ : state) {
        p.step(kFrame);
        if (++frames % 600 == 0)
            p.kick({500, -150}, 1.5, 4); // keep it swinging: never let it fall asleep
        benchmark::DoNotOptimize(p.c);
    }
    state.counters["awake"] = p.isAsleep ? 0 : 1;
}
BENCHMARK(BM_SwingingFrame);

// One 60 Hz frame of a charm held by the pointer, which moves in a circle.
void BM_DraggedFrame(benchmark::State& state)
{
    CharmPhysics p = hungCharm();
    p.beginDrag(p.c + Vec2{8, 12});
    int frames = 0;
    for (auto _ : state) {
        const double phase = (frames++ % 240) * (6.283185307179586 / 240);
        p.drag(p.anchor + Vec2{260 * std::cos(phase), 260 + 180 * std::sin(phase)});
        p.step(kFrame);
        benchmark::DoNotOptimize(p.c);
    }
}
BENCHMARK(BM_DraggedFrame);

// The scripted sequence the tests run; its label is the state digest, to be compared with the digest the
// debug test binary prints (same code, same inputs, so the same bits).
void BM_ScriptedSequence(benchmark::State& state)
{
    std::uint64_t digest = 0;
    for (auto _ : state) {
        const CharmPhysics p = velmora::testing::runScriptedCharm();
        digest = velmora::testing::stateDigest(p);
        benchmark::DoNotOptimize(digest);
    }
    state.SetLabel("digest " + velmora::testing::digestText(digest));
}
BENCHMARK(BM_ScriptedSequence)->Unit(benchmark::kMicrosecond);

} // namespace
