#include "support/XvfbFixture.hpp"

#include "platform/x11/X11Window.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QWindow>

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
pid_t spawn(const std::vector<std::string>& args, const std::string& display, const std::string& errorLog = {},
            const std::vector<std::string>& extraEnvironment = {})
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
    for (const auto& e : extraEnvironment) {
        const std::string key = e.substr(0, e.find('=') + 1);
        std::erase_if(envStore, [&](const std::string& old) { return old.compare(0, key.size(), key) == 0; });
        envStore.push_back(e);
    }
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.empty() ? "/dev/null" : errorLog.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A process group of its own, so that ending it also ends what it started (a private session bus and the
    // services the bus started).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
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
    // The whole group: what the process started may outlive it (a session bus and its services).
    kill(-pid, SIGTERM);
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
    kill(-pid, SIGKILL);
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

bool ownsSelection(xcb_connection_t* c, const char* name)
{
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

bool compositorOwnsSelection(xcb_connection_t* c)
{
    return ownsSelection(c, "_NET_WM_CM_S0");
}

QString readLog(const std::string& log)
{
    QFile said(QString::fromStdString(log));
    const QString why = said.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(said.readAll()).trimmed() : QString();
    std::remove(log.c_str());
    return why.isEmpty() ? QString() : ": " + why.right(400);
}

} // namespace

QList<TestDesktop> TestDesktop::all()
{
    return {
        {QStringLiteral("bare-xcompmgr"), QString(), QStringLiteral("xcompmgr")},
        {QStringLiteral("openbox-picom"), QStringLiteral("openbox"), QStringLiteral("picom")},
        {QStringLiteral("xfwm4-compositing"), QStringLiteral("xfwm4"), QStringLiteral("xfwm4")},
        {QStringLiteral("xfwm4"), QStringLiteral("xfwm4"), QString()},
        {QStringLiteral("openbox"), QStringLiteral("openbox"), QString()},
        {QStringLiteral("mutter"), QStringLiteral("mutter"), QStringLiteral("mutter")},
        {QStringLiteral("kwin"), QStringLiteral("kwin_x11"), QStringLiteral("kwin_x11")},
    };
}

std::optional<TestDesktop> TestDesktop::named(const QString& name)
{
    for (const TestDesktop& d : all())
        if (d.name == name)
            return d;
    return std::nullopt;
}

bool XvfbFixture::start(const TestDesktop& desktop, QString* error)
{
    if (!start(false, error))
        return false;
    desktop_ = desktop;
    const bool ready =
        (desktop.windowManager.isEmpty()
         || startWindowManager(desktop.windowManager, false, error, desktop.compositor == desktop.windowManager))
        && (desktop.compositor.isEmpty() || desktop.compositor == desktop.windowManager
            || startCompositor(desktop.compositor, error));
    if (!ready)
        stop();
    return ready;
}

bool XvfbFixture::startWindowManager(const QString& program, bool replace, QString* error, bool compositing)
{
    const std::string name = displayName().toStdString();
    std::vector<std::string> args{program.toStdString()};
    if (program == QLatin1String("openbox"))
        args.push_back("--sm-disable");
    std::vector<std::string> environment;
    if (program == QLatin1String("xfwm4")) {
        args.push_back(compositing ? "--compositor=on" : "--compositor=off");
        // xfwm4 reads its workspaces from xfconf, which needs a session bus: a private one that ends with it,
        // whose address is kept for changing its settings.
        args.insert(args.begin(), {"dbus-run-session", "--", "sh", "-c",
                                   "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0\"; exec \"$@\"",
                                   (windowManagerHome_ + "/bus").toStdString()});
        // Settings of its own, made afresh with each server: every run starts as xfwm4's first one on a new
        // account does (as on a clean machine), and the ones replacing it read what that one wrote.
        environment.push_back("XDG_CONFIG_HOME=" + (windowManagerHome_ + "/config").toStdString());
    }
    if (program == QLatin1String("mutter")) {
        // Always its own compositing manager.
        args.insert(args.end(), {"--x11", "--sm-disable"});
        compositing = true;
    }
    if (program == QLatin1String("kwin_x11")) {
        // Always its own compositing manager (OpenGL, on Mesa's software renderer here); it keeps its state on a
        // session bus: a private one that ends with it.
        args.insert(args.begin(), {"dbus-run-session", "--"});
        compositing = true;
    }
    if (replace)
        args.push_back("--replace");
    const std::string log = "/tmp/velmora-wm-" + std::to_string(getpid()) + ".log";
    const pid_t previous = windowManager_;
    windowManager_ = spawn(args, name, log, environment);
    if (windowManager_ <= 0) {
        if (error)
            *error = program + QStringLiteral(" could not be started");
        return false;
    }
    if (previous > 0)
        replaced_.append(previous);
    // Ready once it owns the window manager selection (and the compositing one when it composites); a
    // replacing one waits for the old one to give way first.
    const bool ready = waitForServer(name, windowManager_, 15000, [&](xcb_connection_t* c) {
        if (!ownsSelection(c, "WM_S0") || (compositing && !compositorOwnsSelection(c)))
            return false;
        for (pid_t old : replaced_)
            if (!exited(old))
                return false;
        return true;
    });
    if (!ready) {
        if (error)
            *error = QStringLiteral("%1 did not start on %2%3").arg(program, displayName(), readLog(log));
        end(windowManager_);
        return false;
    }
    std::remove(log.c_str());
    // Compositing set by the window manager itself follows its start.
    if (program == desktop_.compositor || compositing)
        desktop_.compositor = compositing ? program : QString();
    return true;
}

bool XvfbFixture::startCompositor(const QString& program, QString* error)
{
    if (program == desktop_.windowManager && !program.isEmpty())
        return startWindowManager(program, true, error, true);
    separate_ = program;
    return startCompositor(error);
}

bool XvfbFixture::windowManagerSetting(const QStringList& xfconfArguments)
{
    QFile address(windowManagerHome_ + "/bus");
    if (!address.open(QIODevice::ReadOnly))
        return false;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLocal8Bit(address.readAll()));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xfconf-query"), xfconfArguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool XvfbFixture::start(bool compositing, QString* error)
{
    stop();
    auto fail = [&](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        end(server_);
        return false;
    };
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velmora-wm-XXXXXX"));
    if (!home.isValid())
        return fail("no folder for the window manager's settings");
    home.setAutoRemove(false);
    windowManagerHome_ = home.path();
    // The server picks a free display itself and writes its number to the pipe once it takes connections:
    // choosing a number here and probing it would race other test processes doing the same, and a probe could
    // then connect to their server instead of ours.
    // No reset when the last client leaves: the readiness probes below connect and leave before the first
    // lasting client, and a client that connects while the server resets is refused.
    int fds[2];
    if (pipe(fds) != 0)
        return fail("no pipe for Xvfb");
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen_.toStdString(), "-nolisten",
                     "tcp", "-noreset"},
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
    compositor_ = separate_ == QLatin1String("picom")
                      ? spawn({"picom", "--backend", "xrender", "--no-fading-openclose"}, name, log)
                      : spawn({"xcompmgr", "-d", name}, name, log);
    if (compositor_ > 0) {
        // Stops waiting as soon as the compositor ends; `exited` then has reaped it.
        const bool owned = waitForServer(name, compositor_, 10000, compositorOwnsSelection);
        if (exited(compositor_)) {
            compositor_ = -1;
        } else if (owned) {
            std::remove(log.c_str());
            return true;
        } else {
            end(compositor_);
        }
    }
    const QString why = readLog(log);
    if (error)
        *error = QStringLiteral("%1 did not start on %2%3").arg(separate_, displayName(), why);
    return false;
}

void XvfbFixture::stopCompositor()
{
    if (compositor_ <= 0 && !desktop_.compositor.isEmpty() && desktop_.compositor == desktop_.windowManager) {
        QString error;
        startWindowManager(desktop_.windowManager, true, &error, false);
    }
    end(compositor_);
    const std::string name = displayName().toStdString();
    waitForServer(name, -1, 5000, [](xcb_connection_t* c) { return !compositorOwnsSelection(c); });
}

void XvfbFixture::stop()
{
    end(compositor_);
    end(windowManager_);
    for (pid_t& old : replaced_)
        end(old);
    replaced_.clear();
    desktop_ = TestDesktop{};
    separate_ = QStringLiteral("xcompmgr");
    end(server_);
    if (!windowManagerHome_.isEmpty())
        QDir(windowManagerHome_).removeRecursively();
    windowManagerHome_.clear();
    display_ = -1;
    if (current_ == this)
        current_ = nullptr;
}

bool showExposed(QWidget& window, const QRect& frame)
{
    window.setGeometry(frame);
    window.show();
    return waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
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

std::uint32_t frameOf(std::uint32_t window)
{
    xcb_connection_t* c = x11::connection();
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            return window;
        window = parent;
    }
}

bool hasKeys(QWidget* window)
{
    xcb_connection_t* c = x11::connection();
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!focus)
        return false;
    const xcb_window_t at = focus->focus;
    std::free(focus);
    return at > XCB_INPUT_FOCUS_POINTER_ROOT && frameOf(at) == frameOf(static_cast<xcb_window_t>(window->winId()));
}

namespace {

std::uint32_t firstValue(std::uint32_t window, const char* property)
{
    xcb_connection_t* c = x11::connection();
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, x11::atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    const std::uint32_t value = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4
                                    ? *static_cast<const std::uint32_t*>(xcb_get_property_value(reply))
                                    : 0;
    std::free(reply);
    return value;
}

} // namespace

int wmState(QWidget* window)
{
    return static_cast<int>(firstValue(static_cast<std::uint32_t>(window->winId()), "WM_STATE"));
}

std::uint32_t activeWindow()
{
    return firstValue(x11::rootWindow(), "_NET_ACTIVE_WINDOW");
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
