// What a moving charm and a resting ambience charm cost the user on a real X server: this process's CPU (all
// threads), the X server's and the compositor's (from their stat files), frames per second and CPU per frame,
// over 10 s of a scripted swing and 10 s of a candle charm at rest, at 1440x900 and at 2880x1800 with scale 2.
// Each screen runs in a child process of its own (a fresh server and application), so it has its own main.
#include "support/OverlayBench.hpp"

#include <QApplication>
#include <QJsonArray>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace velmora;
using velmora::bench::cpuSeconds;
using velmora::bench::processCpuSeconds;
using velmora::bench::residentMegabytes;
using velmora::bench::runFor;

namespace {

struct Screen {
    const char* suffix;
    const char* geometry;
    const char* scale;
};

const Screen screens[] = {{"1x", "1440x900x24", "1"}, {"2x", "2880x1800x24", "2"}};
const char* phases[] = {"Swinging10s", "AmbienceResting10s"};

struct Counts {
    double app = 0, server = 0, compositor = 0;
    quint64 frames = 0;
};

void report(const std::string& name, double seconds, const Counts& c, double rss)
{
    const double frames = double(std::max<quint64>(c.frames, 1));
    // Google Benchmark's console columns: name, time, CPU, iterations, then counters.
    std::printf("%-40s %10.0f ms %10.1f ms %10d fps=%.1f appMsPerFrame=%.2f xServerMsPerFrame=%.2f "
                "compositorMsPerFrame=%.2f appCore=%.3f xServerCore=%.3f compositorCore=%.3f rssMB=%.1f\n",
                name.c_str(), seconds * 1000, c.app * 1000, 1, double(c.frames) / seconds, c.app * 1000 / frames,
                c.server * 1000 / frames, c.compositor * 1000 / frames, c.app / seconds, c.server / seconds,
                c.compositor / seconds, rss);
    std::fflush(stdout);
}

int runScreen(const Screen& screen, int argc, char** argv)
{
    test::XvfbFixture server;
    server.setScreen(QString::fromLatin1(screen.geometry));
    if (!bench::startCompositedServer(server, "frame cost"))
        return 1;
    setenv("QT_SCALE_FACTOR", screen.scale, 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    auto measure = [&](OverlayController& controller, int ms, const std::function<void()>& every, int periodMs) {
        const quint64 frames = controller.frameCount();
        const double app0 = cpuSeconds();
        const double server0 = processCpuSeconds(server.serverProcess());
        const double compositor0 = processCpuSeconds(server.compositorProcess());
        runFor(ms, every, periodMs);
        return Counts{cpuSeconds() - app0, processCpuSeconds(server.serverProcess()) - server0,
                      processCpuSeconds(server.compositorProcess()) - compositor0, controller.frameCount() - frames};
    };
    constexpr int ms = 10000;

    {
        bench::SettledOverlay overlay;
        if (!overlay.build(bench::SettledOverlay::Until::stopped))
            return 1;
        OverlayController& controller = *overlay.controller;
        const double rss = residentMegabytes();
        const Counts swing = measure(controller, ms, bench::swingingNudges(controller.interactionView()),
                                     bench::nudgePeriodMs);
        report(std::string("BM_FrameCost") + phases[0] + "_" + screen.suffix, ms / 1000.0, swing, rss);
    }
    {
        const QJsonArray flame{QJsonValue(QJsonArray{0.5, 0.545, 0.14})};
        bench::SettledOverlay overlay;
        if (!overlay.build(bench::SettledOverlay::Until::still,
                           {{"nazar", QJsonObject{{"flames", flame}, {"tap", "blow"}}}}))
            return 1;
        const Counts resting = measure(*overlay.controller, ms, {}, 0);
        report(std::string("BM_FrameCost") + phases[1] + "_" + screen.suffix, ms / 1000.0, resting,
               residentMegabytes());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_list_tests", 22) == 0) {
            for (const Screen& screen : screens)
                for (const char* phase : phases)
                    std::printf("BM_FrameCost%s_%s\n", phase, screen.suffix);
            return 0;
        }
        if (std::strncmp(argv[i], "--screen=", 9) == 0) {
            for (const Screen& screen : screens)
                if (std::strcmp(argv[i] + 9, screen.suffix) == 0)
                    return runScreen(screen, argc, argv);
            return 2;
        }
    }
    bench::printConsoleHeader(40);
    // One child per screen: the scale factor is read once per application, and each gets its own server.
    int status = 0;
    for (const Screen& screen : screens) {
        const pid_t child = fork();
        if (child == 0) {
            const std::string flag = std::string("--screen=") + screen.suffix;
            execl("/proc/self/exe", argv[0], flag.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int result = 0;
        if (child < 0 || waitpid(child, &result, 0) != child || !WIFEXITED(result) || WEXITSTATUS(result) != 0)
            status = 1;
    }
    return status;
}
