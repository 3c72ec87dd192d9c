#include "app/AppDelegate.hpp"
#include "models/AppModel.hpp"
#include "platform/NotificationBus.hpp"
#include "platform/SingleInstance.hpp"
#include "platform/X11Window.hpp"
#include "velmora/BuildConfig.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// A logout or `kill` ends the application through its event loop, as its Quit item does, so the instance
// lock and socket are taken away and the termination callback runs.
void quitOnTerminationSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// The URL the desktop handed us (Exec=velmora %u), or nothing: the first argument that is not an option.
QString launchArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            return QString::fromLocal8Bit(argv[i]);
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Velmora %s\n", velmora::build::version);
            return 0;
        }
    }
    const QString argument = launchArgument(argc, argv);

    // One instance per user: a later launch hands its URL (or nothing) to the first and ends. It needs no
    // display, so it decides before any window system is opened.
    velmora::SingleInstance instance(velmora::SingleInstance::standardFolder());
    if (!instance.tryLock()) {
        QCoreApplication app(argc, argv);
        if (!instance.send(argument)) {
            std::fprintf(stderr, "velmora: the running instance did not answer\n");
            return 1;
        }
        return 0;
    }

    // The overlay needs X11 window levels and input shapes: on Wayland it runs through XWayland.
    velmora::x11::preferXcbPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QString::fromLatin1(velmora::build::version));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setQuitOnLastWindowClosed(false);
    instance.listen();
    quitOnTerminationSignals(app);

    velmora::AppDelegate delegate(velmora::AppModel::shared(), velmora::NotificationBus::shared());
    delegate.applicationWillFinishLaunching(&instance);
    if (!argument.isEmpty())
        delegate.handleGetUrl(argument);
    QTimer::singleShot(0, &delegate, &velmora::AppDelegate::applicationDidFinishLaunching);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &velmora::AppDelegate::applicationWillTerminate);
    return app.exec();
}
