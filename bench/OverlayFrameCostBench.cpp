// What a moving charm and a resting ambience charm cost the user on a real X server: this process's CPU (all
// threads), the X server's and the compositor's (from their stat files), frames per second and CPU per frame,
// over 10 s of a scripted swing and 10 s of a candle charm at rest, at 1440x900 and at 2880x1800 with scale 2.
// Google Benchmark runs the measurements (repetitions, filters and output files as usual); each one runs in a
// child process of its own (a fresh server and application: the scale factor is read once per application),
// whose figures are the benchmark's counters and whose wall time is its time. The CPU column is the waiting
// parent's; the child's own is appCore.
#include "support/OverlayBench.hpp"

#include <QJsonArray>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using namespace velmora;
using velmora::bench::processCpuSeconds;
using velmora::bench::residentMegabytes;

namespace {

struct Screen {
    const char* suffix;
    const char* geometry;
    const char* scale;
};

const Screen screens[] = {{"1x", "1440x900x24", "1"}, {"2x", "2880x1800x24", "2"}};
const char* phases[] = {"Swinging10s", "AmbienceResting10s"};

// What a child measured, as it writes it to its parent.
struct Counts {
    double seconds = 0, app = 0, server = 0, compositor = 0, rss = 0;
    unsigned long long frames = 0;
};

// In the child: one phase on one screen, its counts on stdout; the exit status.
int runPhase(const Screen& screen, int phase, int argc, char** argv)
{
    test::XvfbFixture server;
    server.setScreen(QString::fromLatin1(screen.geometry));
    if (!bench::startCompositedServer(server, "frame cost"))
        return 1;
    setenv("QT_SCALE_FACTOR", screen.scale, 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    bench::SettledOverlay overlay;
    const QJsonArray flame{QJsonValue(QJsonArray{0.5, 0.545, 0.14})};
    const bool built = phase == 0 ? overlay.build(bench::SettledOverlay::Until::stopped)
                                  : overlay.build(bench::SettledOverlay::Until::still,
                                                  {{"nazar", QJsonObject{{"flames", flame}, {"tap", "blow"}}}});
    if (!built)
        return 1;
    OverlayController& controller = *overlay.controller;
    const double rssBefore = residentMegabytes();
    const quint64 frames = controller.frameCount();
    const double app0 = bench::cpuSeconds();
    const double server0 = processCpuSeconds(server.serverProcess());
    const double compositor0 = processCpuSeconds(server.compositorProcess());
    QElapsedTimer wall;
    wall.start();
    if (phase == 0)
        bench::runFor(10000, bench::swingingNudges(controller.interactionView()), bench::nudgePeriodMs);
    else
        bench::runFor(10000);
    Counts c;
    c.seconds = double(wall.nsecsElapsed()) / 1e9;
    c.app = bench::cpuSeconds() - app0;
    c.server = processCpuSeconds(server.serverProcess()) - server0;
    c.compositor = processCpuSeconds(server.compositorProcess()) - compositor0;
    c.frames = controller.frameCount() - frames;
    // The swing is measured with the resident set before it, the resting candle after.
    c.rss = phase == 0 ? rssBefore : residentMegabytes();
    std::printf("%.9f %.9f %.9f %.9f %.3f %llu\n", c.seconds, c.app, c.server, c.compositor, c.rss, c.frames);
    std::fflush(stdout);
    return 0;
}

// In the parent: runs one phase in a child and reads its counts; none when the child failed.
std::optional<Counts> childPhase(const Screen& screen, int phase)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        const std::string screenFlag = std::string("--screen=") + screen.suffix;
        const std::string phaseFlag = std::string("--phase=") + phases[phase];
        execl("/proc/self/exe", "bench_OverlayFrameCostBench", screenFlag.c_str(), phaseFlag.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; child > 0 && (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out.append(buffer, size_t(n));
    }
    close(fds[0]);
    int result = 0;
    if (child < 0 || waitpid(child, &result, 0) != child || !WIFEXITED(result) || WEXITSTATUS(result) != 0)
        return std::nullopt;
    Counts c;
    if (std::sscanf(out.c_str(), "%lf %lf %lf %lf %lf %llu", &c.seconds, &c.app, &c.server, &c.compositor, &c.rss,
                    &c.frames)
        != 6)
        return std::nullopt;
    return c;
}

void BM_FrameCost(benchmark::State& state, const Screen& screen, int phase)
{
    Counts c;
    for (auto _ : state) {
        const std::optional<Counts> counts = childPhase(screen, phase);
        if (!counts) {
            state.SkipWithError("the measuring process failed (see its messages above)");
            break;
        }
        c = *counts;
        state.SetIterationTime(c.seconds);
    }
    if (state.error_occurred())
        return;
    const double frames = double(std::max<unsigned long long>(c.frames, 1));
    state.counters["fps"] = double(c.frames) / c.seconds;
    state.counters["appMsPerFrame"] = c.app * 1000 / frames;
    state.counters["xServerMsPerFrame"] = c.server * 1000 / frames;
    state.counters["compositorMsPerFrame"] = c.compositor * 1000 / frames;
    state.counters["appCore"] = c.app / c.seconds;
    state.counters["xServerCore"] = c.server / c.seconds;
    state.counters["compositorCore"] = c.compositor / c.seconds;
    state.counters["rssMB"] = c.rss;
}

} // namespace

int main(int argc, char** argv)
{
    // A child measures one phase on one screen.
    const Screen* screen = nullptr;
    int phase = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--screen=", 9) == 0)
            for (const Screen& s : screens)
                if (std::strcmp(argv[i] + 9, s.suffix) == 0)
                    screen = &s;
        if (std::strncmp(argv[i], "--phase=", 8) == 0)
            for (int p = 0; p < 2; ++p)
                if (std::strcmp(argv[i] + 8, phases[p]) == 0)
                    phase = p;
    }
    if (screen || phase >= 0)
        return screen && phase >= 0 ? runPhase(*screen, phase, argc, argv) : 2;

    for (const Screen& s : screens)
        for (int p = 0; p < 2; ++p)
            benchmark::RegisterBenchmark((std::string("BM_FrameCost") + phases[p] + "_" + s.suffix).c_str(),
                                         BM_FrameCost, s, p)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    return bench::runBenchmarks(argc, argv);
}
