#include "support/XvfbFixture.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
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

// `passFd`, when not -1, becomes file descriptor 3 of the child.
pid_t spawn(const std::vector<std::string>& args, const std::string& display, int passFd = -1)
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
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (passFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool exited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

void end(pid_t& pid)
{
    if (pid <= 0)
        return;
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
    // Xvfb picks a free display number itself and writes it to the pipe once it accepts connections, so two
    // test processes starting at once can never end up on the same server.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error)
            *error = QStringLiteral("no pipe for Xvfb");
        return false;
    }
    server_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, "", fds[1]);
    close(fds[1]);
    std::string number;
    QElapsedTimer clock;
    clock.start();
    while (server_ > 0 && clock.elapsed() < 10000 && number.find('\n') == std::string::npos) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    display_ = number.empty() ? -1 : std::atoi(number.c_str());
    if (server_ <= 0 || display_ < 0 || !waitForServer(":" + std::to_string(display_), server_, 10000, nullptr)) {
        if (error)
            *error = QStringLiteral("Xvfb could not be started");
        end(server_);
        display_ = -1;
        return false;
    }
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
    if (compositor_ > 0)
        return true;
    const std::string name = displayName().toStdString();
    // A loaded machine now and then loses the compositor's first start; the fixture tries again before it
    // gives up, so a test only fails for what it tests.
    for (int attempt = 0; attempt < 3; ++attempt) {
        compositor_ = spawn({"xcompmgr", "-d", name}, name);
        if (compositor_ > 0 && waitForServer(name, -1, 10000, compositorOwnsSelection) && !exited(compositor_))
            return true;
        end(compositor_);
    }
    if (error)
        *error = QStringLiteral("xcompmgr did not start");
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

} // namespace velmora::test
