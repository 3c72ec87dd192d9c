#pragma once

// What the benchmarks on a real X server share: the private server they start, the scene and controller they
// settle before measuring, the scripted swing, the CPU of other processes and the resident set.
#include "overlay/CharmInteractionView.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "EventLoopRuns.hpp"
#include "support/OverlayScene.hpp"
#include "support/XvfbFixture.hpp"

#include <QFile>
#include <QPointF>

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

// Google Benchmark's console header, for names `nameWidth` wide.
inline void printConsoleHeader(int nameWidth)
{
    std::printf("%-*s %13s %13s %10s\n", nameWidth, "Benchmark", "Time", "CPU", "Iterations");
    std::printf("--------------------------------------------------------------------------------\n");
    std::fflush(stdout);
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
        const bool settled = until == Until::stopped
            ? runUntil([&] { return !c.isAnimating(); }, 60000)
            : runUntil([&] { return c.canvas().physics().isStill(); }, 60000);
        if (!settled) {
            std::fprintf(stderr, until == Until::stopped ? "the charm did not settle\n"
                                                         : "the charm did not come to rest\n");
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
