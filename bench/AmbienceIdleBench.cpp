// What a resting ambience charm costs on a real X server at 60 Hz: the process's CPU (all threads), and the X
// server's and compositor's, over 10 s with the charm still and its candle burning. It starts its own Xvfb
// with a compositing manager before the application object, so it has its own main; Google Benchmark runs the
// measurements (repetitions, filters and output files as usual), each on a scene of its own.
#include "support/OverlayBench.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <unistd.h>

using namespace velmora;

namespace {

// CPU seconds of our child processes (the X server and the compositor), from their stat files.
double childrenCpuSeconds()
{
    const long ticks = sysconf(_SC_CLK_TCK);
    double total = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        // Fields after the command's closing parenthesis: state, ppid, ..., utime (14th), stime (15th).
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13 || fields[1].toLongLong() != getpid())
            continue;
        total += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(ticks);
    }
    return total;
}

bench::X11Session* session = nullptr;

void restingAmbience(benchmark::State& state, const QJsonObject& description)
{
    if (!session->start(state))
        return;
    bench::SettledOverlay overlay;
    if (!overlay.build(bench::SettledOverlay::Until::still, {{"nazar", description}})) {
        state.SkipWithError("the charm did not come to rest");
        return;
    }
    OverlayController& controller = *overlay.controller;
    const quint64 frames = controller.frameCount();
    const double x0 = childrenCpuSeconds();
    const bench::Stretch stretch = bench::measureStretch(state, 10000);
    const double x = childrenCpuSeconds() - x0;
    state.counters["frames"] = double(controller.frameCount() - frames);
    state.counters["cpuPerWallSecond"] = stretch.cpu / stretch.seconds;
    state.counters["xServerAndCompositorPerWallSecond"] = x / stretch.seconds;
}

const QJsonArray flame{QJsonValue(QJsonArray{0.5, 0.545, 0.14})};

void BM_AmbienceRestingFlame10s(benchmark::State& state)
{
    restingAmbience(state, QJsonObject{{"flames", flame}, {"tap", "blow"}});
}
BENCHMARK(BM_AmbienceRestingFlame10s)->Apply(bench::oneStretch);

void BM_AmbienceRestingFlameAndGlow10s(benchmark::State& state)
{
    restingAmbience(state, QJsonObject{{"flames", flame},
                                       {"glows", QJsonArray{QJsonValue(QJsonArray{0.5, 0.54, 0.3, 1})}},
                                       {"tap", "blow"}});
}
BENCHMARK(BM_AmbienceRestingFlameAndGlow10s)->Apply(bench::oneStretch);

} // namespace

int main(int argc, char** argv)
{
    bench::X11Session x11(argc, argv, "ambience");
    session = &x11;
    return bench::runBenchmarks(argc, argv);
}
