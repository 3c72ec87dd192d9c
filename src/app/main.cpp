#include "app/AppDelegate.hpp"
#include "app/UrlCommand.hpp"
#include "models/AppModel.hpp"
#include "platform/AudioEngine.hpp"
#include "platform/DisplayProbe.hpp"
#include "platform/NotificationBus.hpp"
#include "platform/QuitReason.hpp"
#include "platform/SingleInstance.hpp"
#include "velmora/BuildConfig.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int signal)
{
    const char byte = static_cast<char>(signal);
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
        velmora::QuitReason::note(velmora::QuitReason::signalReason(byte));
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

constexpr const char* usage = R"(Usage: velmora [OPTION] [velmora:COMMAND]
Hangs a charm on a cord from the top of the screen. One instance runs per user: a later launch hands
its command to the running one (with no command, it opens the settings window there) and ends.

Commands (velmora://COMMAND or velmora:COMMAND):
  show       hang the charm
  hide       take it down
  bless      hang it and perform its ritual
  settings   open the settings window (gallery does the same)

Hot keys, from any application (defaults; the settings window changes them):
  Shift+Ctrl+D   show or hide the charm
  Shift+Ctrl+S   perform its ritual

Options:
  -h, --help     print this help and exit
  -v, --version  print the version and exit

Settings live in $XDG_CONFIG_HOME/Velmora (~/.config/Velmora); downloaded charms and photos in
$XDG_DATA_HOME/Velmora (~/.local/share/Velmora).
)";

// The outcome of reading the command line: run with `argument` (empty: none), or end with `exitCode`.
struct CommandLine {
    QString argument;
    std::optional<int> exitCode;
};

CommandLine readCommandLine(int argc, char** argv)
{
    CommandLine line;
    bool haveArgument = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                optionsEnded = true;
            } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
                std::fputs(usage, stdout);
                line.exitCode = 0;
                return line;
            } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
                std::printf("Velmora %s\n", velmora::build::version);
                line.exitCode = 0;
                return line;
            } else {
                std::fprintf(stderr, "velmora: unknown option '%s'\nTry 'velmora --help' for more information.\n",
                             velmora::printableArgument(QString::fromLocal8Bit(arg)).toLocal8Bit().constData());
                line.exitCode = 2;
                return line;
            }
            continue;
        }
        // The desktop hands one URL (Exec=velmora %u).
        if (haveArgument) {
            std::fprintf(stderr, "velmora: one command at a time\nTry 'velmora --help' for more information.\n");
            line.exitCode = 2;
            return line;
        }
        line.argument = QString::fromLocal8Bit(arg);
        haveArgument = true;
    }
    if (const QString refusal = velmora::urlCommandRefusal(line.argument); !refusal.isEmpty()) {
        std::fprintf(stderr, "velmora: %s\n", refusal.toLocal8Bit().constData());
        line.exitCode = 2;
    }
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = readCommandLine(argc, argv);
    if (line.exitCode)
        return *line.exitCode;
    const QString& argument = line.argument;

    // One instance per user: a later launch hands its URL (or nothing) to the first, reports its answer and
    // ends. It needs no display, so it decides before any window system is opened.
    const velmora::SingleInstance::Folder folder = velmora::SingleInstance::standardFolder();
    if (folder.path.isEmpty()) {
        std::fprintf(stderr, "velmora: %s\n", folder.error.toLocal8Bit().constData());
        return 1;
    }
    velmora::SingleInstance instance(folder.path);
    switch (instance.tryLock()) {
    case velmora::SingleInstance::Lock::taken:
        break;
    case velmora::SingleInstance::Lock::failed:
        std::fprintf(stderr, "velmora: %s\n", instance.lockError().toLocal8Bit().constData());
        return 1;
    case velmora::SingleInstance::Lock::running: {
        QCoreApplication app(argc, argv);
        const velmora::SingleInstance::Reply reply = instance.send(argument);
        if (!reply.delivered) {
            std::fprintf(stderr, "velmora: the running instance did not answer\n");
            return 1;
        }
        if (!reply.refusal.isEmpty()) {
            std::fprintf(stderr, "velmora: %s\n", reply.refusal.toLocal8Bit().constData());
            return 2;
        }
        return 0;
    }
    }

    // The overlay needs X11 window levels and input shapes: on Wayland it runs through XWayland.
    velmora::DisplayProbe::preferX11();
    if (!velmora::DisplayProbe::reachable())
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QString::fromLatin1(velmora::build::version));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Later launches are answered by the same check this launch made of its own argument.
    instance.setAnswer(velmora::urlCommandRefusal);
    instance.listen();
    quitOnTerminationSignals(app);
    // Every end says why: the event loop's quits when it stops, an exit from inside Qt when it happens.
    velmora::QuitReason::reportAtExit(velmora::DisplayProbe::connectionBreak(), velmora::DisplayProbe::connectedName());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { velmora::QuitReason::report(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) {
        velmora::QuitReason::suppose(QStringLiteral("quitting: the desktop session is ending"));
    });

    velmora::AppDelegate delegate(velmora::AppModel::shared(), velmora::NotificationBus::shared());
    delegate.applicationWillFinishLaunching(&instance);
    if (!argument.isEmpty())
        delegate.handleGetUrl(argument);
    QTimer::singleShot(0, &delegate, &velmora::AppDelegate::applicationDidFinishLaunching);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &velmora::AppDelegate::applicationWillTerminate);
    // Sound ends with the application: the device is closed while the sound libraries are still loaded.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { velmora::AudioEngine::shared()->close(); });
    const int status = app.exec();
    velmora::QuitReason::forgetConnection();
    return status;
}
