#include "support/XvfbFixture.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::test {

XvfbFixture* XvfbFixture::current_ = nullptr;

namespace {

// `errorLog`, when given, receives the child's standard error (for the message when it fails).
pid_t spawn(const std::vector<std::string>& args, const std::string& display, const std::string& errorLog = {})
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            envStore.emplace_back(*e);
    if (!display.empty())
        envStore.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.empty() ? "/dev/null" : errorLog.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// True once the child has ended; also for one already reaped by an earlier call.
bool exited(pid_t pid)
{
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
}

void end(pid_t& pid)
{
    if (pid <= 0)
        return;
    if (exited(pid)) {
        pid = -1;
        return;
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (exited(pid)) {
            pid = -1;
            return;
        }
        usleep(20000);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// The display number Xvfb writes to `fd` (digits, then a newline); -1 when it ends or says nothing in time.
int readDisplayNumber(int fd, int timeoutMs)
{
    std::string digits;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready <= 0)
            continue;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            return -1; // the server ended without a display
        if (c == '\n')
            return digits.empty() || digits.size() > 6 ? -1 : std::stoi(digits);
        if (c < '0' || c > '9')
            return -1;
        digits += c;
    }
    return -1;
}

// Polls the server with a fresh connection; `check` runs on it when it connects.
bool waitForServer(const std::string& display, pid_t server, int timeoutMs,
                   const std::function<bool(xcb_connection_t*)>& check)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (server > 0 && exited(server))
            return false;
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        const bool ok = !xcb_connection_has_error(c) && (!check || check(c));
        xcb_disconnect(c);
        if (ok)
            return true;
        usleep(20000);
    }
    return false;
}

bool compositorOwnsSelection(xcb_connection_t* c)
{
    const char* name = "_NET_WM_CM_S0";
    auto* atomReply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    if (!atomReply)
        return false;
    const xcb_atom_t selection = atomReply->atom;
    std::free(atomReply);
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

} // namespace

bool XvfbFixture::start(bool compositing, QString* error)
{
    stop();
    auto fail = [&](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        end(server_);
        return false;
    };
    // The server picks a free display itself and writes its number to the pipe once it takes connections:
    // choosing a number here and probing it would race other test processes doing the same, and a probe could
    // then connect to their server instead of ours.
    int fds[2];
    if (pipe(fds) != 0)
        return fail("no pipe for Xvfb");
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                    "");
    close(fds[1]);
    if (server_ <= 0) {
        close(fds[0]);
        return fail("Xvfb could not be started");
    }
    const int number = readDisplayNumber(fds[0], 20000);
    close(fds[0]);
    if (number < 0)
        return fail("Xvfb did not report its display");
    display_ = number;
    if (!waitForServer(displayName().toStdString(), server_, 10000, nullptr))
        return fail("Xvfb does not answer");
    setenv("DISPLAY", displayName().toLocal8Bit().constData(), 1);
    current_ = this;
    if (compositing && !startCompositor(error)) {
        stop();
        return false;
    }
    return true;
}

bool XvfbFixture::startCompositor(QString* error)
{
    if (compositor_ > 0 && !exited(compositor_))
        return true;
    compositor_ = -1;
    const std::string name = displayName().toStdString();
    const std::string log = "/tmp/velmora-xcompmgr-" + std::to_string(getpid()) + ".log";
    // Now and then xcompmgr ends at once on a loaded machine; another start then succeeds.
    for (int attempt = 0; attempt < 3; ++attempt) {
        compositor_ = spawn({"xcompmgr", "-d", name}, name, log);
        if (compositor_ <= 0)
            break;
        // Stops waiting as soon as the compositor ends; `exited` then has reaped it.
        const bool owned = waitForServer(name, compositor_, 10000, compositorOwnsSelection);
        if (exited(compositor_)) {
            compositor_ = -1;
            continue;
        }
        if (owned) {
            std::remove(log.c_str());
            return true;
        }
        end(compositor_);
    }
    if (error) {
        QFile said(QString::fromStdString(log));
        const QString why = said.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(said.readAll()).trimmed() : QString();
        *error = QStringLiteral("xcompmgr did not start on %1%2").arg(displayName(), why.isEmpty() ? QString() : ": " + why);
    }
    std::remove(log.c_str());
    return false;
}

void XvfbFixture::stopCompositor()
{
    end(compositor_);
    const std::string name = displayName().toStdString();
    waitForServer(name, -1, 5000, [](xcb_connection_t* c) { return !compositorOwnsSelection(c); });
}

void XvfbFixture::stop()
{
    end(compositor_);
    end(server_);
    display_ = -1;
    if (current_ == this)
        current_ = nullptr;
}

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool clickAt(QPoint global, int repeat)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                    QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
}

QImage grabScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

QString screenshotArtefact(const QString& name)
{
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/artefacts/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

bool waitUntil(const std::function<bool()>& ready, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!ready()) {
        if (deadline.hasExpired())
            return ready();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

} // namespace velmora::test
