#pragma once

// What the benchmarks on a real X server share: the private server they start, the scene and controller they
// settle before measuring, the scripted swing, the CPU of other processes and the resident set.
#include "overlay/CharmInteractionView.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "EventLoopRuns.hpp"
#include "RunBenchmarks.hpp"
#include "support/OverlayScene.hpp"
#include "support/XvfbFixture.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointF>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace velmora::bench {

// Starts `server` with a compositing manager and points Qt at it; says why not on stderr otherwise. Before the
// application object.
inline bool startCompositedServer(test::XvfbFixture& server, const char* benchmark)
{
    QString error;
    if (!server.start(true, &error)) {
        std::fprintf(stderr, "the %s benchmark needs Xvfb and xcompmgr: %s\n", benchmark, qPrintable(error));
        return false;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

// The private server and the application on it, for benchmarks run by Google Benchmark: made when the first
// benchmark runs (listing or filtering them out starts nothing), ended after the last one.
class X11Session {
public:
    X11Session(int& argc, char** argv, const char* benchmark) : argc_(argc), argv_(argv), benchmark_(benchmark) {}
    ~X11Session()
    {
        app_.reset();
        server_.stop();
    }
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // The screen the server makes, "WxHxD"; before the first start.
    void setScreen(const QString& geometry) { server_.setScreen(geometry); }
    // False, with the benchmark skipped, when the server cannot be started.
    bool start(benchmark::State& state)
    {
        if (!app_ && !failed_) {
            failed_ = !startCompositedServer(server_, benchmark_);
            if (!failed_) {
                app_ = std::make_unique<QApplication>(argc_, argv_);
                QApplication::setQuitOnLastWindowClosed(false);
            }
        }
        if (failed_)
            state.SkipWithError("no private X server with a compositing manager");
        return !failed_;
    }
    const test::XvfbFixture& server() const { return server_; }

private:
    int& argc_;
    char** argv_;
    const char* benchmark_;
    test::XvfbFixture server_;
    std::unique_ptr<QApplication> app_;
    bool failed_ = false;
};

// One measured stretch of the event loop as a benchmark's single iteration: the wall time is the iteration's
// time, and the CPU of every thread of the process is counted (register with `->Apply(oneStretch)`). Returns the
// wall seconds and this process's CPU seconds.
struct Stretch {
    double seconds = 0;
    double cpu = 0;
};
inline Stretch measureStretch(benchmark::State& state, int ms, const std::function<void()>& every = {},
                              int periodMs = 0)
{
    Stretch stretch;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = cpuSeconds();
        runFor(ms, every, periodMs);
        stretch.cpu = cpuSeconds() - cpu0;
        stretch.seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(stretch.seconds);
    }
    return stretch;
}

// CPU seconds a process has used (user and system), from its stat file; 0 when it cannot be read.
inline double processCpuSeconds(pid_t pid)
{
    if (pid <= 0)
        return 0;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // Fields after the command's closing parenthesis: state (3rd), ..., utime (14th), stime (15th).
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The resident set of this process, in megabytes.
inline double residentMegabytes()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The overlay scene and its controller, built as every benchmark starts: with the pointer away from the charm,
// until the charm has settled.
struct SettledOverlay {
    enum class Until {
        stopped, // the frame loop has stopped
        still,   // the charm hangs still (an ambience keeps the loop running)
    };

    test::OverlayScene scene;
    std::unique_ptr<OverlayController> controller;

    // False with a message on stderr when the catalog could not be built or the charm did not settle.
    bool build(Until until, const QHash<QString, QJsonObject>& effects = {})
    {
        QString error;
        if (!scene.build(&error, effects)) {
            std::fprintf(stderr, "could not build the catalog: %s\n", qPrintable(error));
            return false;
        }
        test::xdotool({"mousemove", "300", "650"});
        controller = std::make_unique<OverlayController>(scene.model(), scene.setup(nullptr));
        OverlayController& c = *controller;
        const bool settled = until == Until::stopped ? runUntil([&] { return !c.isAnimating(); }, 60000)
                                                     : runUntil([&] { return c.canvas().physics().isStill(); }, 60000);
        if (!settled) {
            std::fprintf(stderr,
                         until == Until::stopped ? "the charm did not settle\n" : "the charm did not come to rest\n");
            return false;
        }
        runFor(500); // the last repaint and the shapes reach the server
        return true;
    }
};

// Nudges as the arrow keys give them, left and right in turn: called every 700 ms they keep the charm swinging.
// The first nudge is given at once.
inline std::function<void()> swingingNudges(CharmInteractionView* view)
{
    auto side = std::make_shared<int>(1);
    auto nudge = [view, side] {
        view->onNudge(QPointF(*side * CharmInteractionView::nudgeSpeed, 0));
        *side = -*side;
    };
    nudge();
    return nudge;
}
inline constexpr int nudgePeriodMs = 700;

} // namespace velmora::bench
