// What a resting ambience charm costs on a real X server at 60 Hz: the process's CPU (all threads), and the X
// server's and compositor's, over 10 s with the charm still and its candle burning. It starts its own Xvfb
// with a compositing manager, so it has its own main.
#include "overlay/OverlayController.hpp"
#include "support/OverlayScene.hpp"
#include "support/EventLoopRuns.hpp"
#include "support/XvfbFixture.hpp"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace velmora;
using velmora::bench::cpuSeconds;
using velmora::bench::runFor;
using velmora::bench::runUntil;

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

} // namespace

int main(int argc, char** argv)
{
    const char* names[] = {"BM_AmbienceRestingFlame10s", "BM_AmbienceRestingFlameAndGlow10s"};
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_list_tests", 22) == 0) {
            for (const char* name : names)
                std::printf("%s\n", name);
            return 0;
        }

    test::XvfbFixture server;
    QString error;
    if (!server.start(true, &error)) {
        std::fprintf(stderr, "the ambience benchmark needs Xvfb and xcompmgr: %s\n", qPrintable(error));
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        std::printf("%-40s %13s %13s %10s\n", "Benchmark", "Time", "CPU", "Iterations");
        std::printf("--------------------------------------------------------------------------------\n");
        const QJsonArray flame{QJsonValue(QJsonArray{0.5, 0.545, 0.14})};
        const QJsonObject descriptions[] = {
            QJsonObject{{"flames", flame}, {"tap", "blow"}},
            QJsonObject{{"flames", flame},
                        {"glows", QJsonArray{QJsonValue(QJsonArray{0.5, 0.54, 0.3, 1})}},
                        {"tap", "blow"}},
        };
        for (int k = 0; k < 2; ++k) {
            test::OverlayScene scene;
            if (!scene.build(&error, {{"nazar", descriptions[k]}})) {
                std::fprintf(stderr, "could not build the catalog: %s\n", qPrintable(error));
                return 1;
            }
            test::xdotool({"mousemove", "300", "650"});
            OverlayController controller(scene.model(), scene.setup(nullptr));
            if (!runUntil([&] { return controller.canvas().physics().isStill(); }, 60000)) {
                std::fprintf(stderr, "the charm did not come to rest\n");
                return 1;
            }
            runFor(500);
            const quint64 frames = controller.frameCount();
            const double cpu0 = cpuSeconds();
            const double x0 = childrenCpuSeconds();
            constexpr int ms = 10000;
            runFor(ms);
            const double cpu = cpuSeconds() - cpu0;
            const double x = childrenCpuSeconds() - x0;
            std::printf("%-40s %10d ms %10.1f ms %10d frames=%llu cpuPerWallSecond=%.4f xServerAndCompositorPerWallSecond=%.4f\n",
                        names[k], ms, cpu * 1000, 1, static_cast<unsigned long long>(controller.frameCount() - frames),
                        cpu / (ms / 1000.0), x / (ms / 1000.0));
            std::fflush(stdout);
        }
    }
    server.stop();
    return 0;
}
