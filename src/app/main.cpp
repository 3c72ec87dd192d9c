#include "app/AppDelegate.hpp"
#include "models/AppModel.hpp"
#include "platform/NotificationBus.hpp"
#include "platform/SingleInstance.hpp"
#include "platform/X11Window.hpp"
#include "velmora/BuildConfig.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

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

    velmora::AppDelegate delegate(velmora::AppModel::shared(), velmora::NotificationBus::shared());
    delegate.applicationWillFinishLaunching(&instance);
    if (!argument.isEmpty())
        delegate.handleGetUrl(argument);
    QTimer::singleShot(0, &delegate, &velmora::AppDelegate::applicationDidFinishLaunching);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &velmora::AppDelegate::applicationWillTerminate);
    return app.exec();
}
