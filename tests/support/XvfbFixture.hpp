#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

class QWidget;

namespace velmora::test {

// A desktop to run the server with: a window manager ("openbox", "xfwm4", "mutter", "kwin_x11" or none) and a
// compositing manager ("xcompmgr", "picom", the window manager's own ("xfwm4", "mutter", "kwin_x11"), or none).
struct TestDesktop {
    QString name;
    QString windowManager;
    QString compositor;

    // The setups the desktop tests run on; `named` finds one by its name (nullopt when unknown).
    static QList<TestDesktop> all();
    static std::optional<TestDesktop> named(const QString& name);
};

// A private X server for real-window tests: Xvfb on a free display number with xcompmgr compositing it, or a
// chosen desktop. Started before the application object exists (it sets DISPLAY); stopping it ends every
// process it started.
class XvfbFixture {
public:
    XvfbFixture() = default;
    ~XvfbFixture() { stop(); }
    XvfbFixture(const XvfbFixture&) = delete;
    XvfbFixture& operator=(const XvfbFixture&) = delete;

    // Starts the server (1280 x 800 x 24) and, when `compositing`, the compositing manager; waits until both
    // answer. False with `error` set when either cannot be started.
    bool start(bool compositing, QString* error);
    bool start(const TestDesktop& desktop, QString* error);
    void stop();

    // The screen the next start makes, "WxHxD"; 1280x800x24 unless set.
    void setScreen(const QString& geometry) { screen_ = geometry; }
    // The server's and the compositor's process ids (-1 when not running), for benchmarks that count their CPU.
    pid_t serverProcess() const { return server_; }
    pid_t compositorProcess() const { return compositor_; }

    int displayNumber() const { return display_; }
    QString displayName() const { return QStringLiteral(":%1").arg(display_); }

    // Starts or stops the compositing manager on the running server: xcompmgr unless the desktop chose
    // another separate one ("picom"); "xfwm4" toggles by replacing the window manager.
    bool startCompositor(QString* error);
    void stopCompositor();
    bool startCompositor(const QString& program, QString* error);

    // Starts the window manager, replacing the running one when `replace`; waits until it owns WM_S0.
    bool startWindowManager(const QString& program, bool replace, QString* error, bool compositing = false);

    const TestDesktop& desktop() const { return desktop_; }

    // Runs xfconf-query with these arguments on the running xfwm4's own session bus; true when it succeeded.
    bool windowManagerSetting(const QStringList& xfconfArguments);

    // The running server of this test process, if any.
    static XvfbFixture* current() { return current_; }

private:
    pid_t server_ = -1;
    pid_t compositor_ = -1;
    pid_t windowManager_ = -1;
    QList<pid_t> replaced_; // window managers that were told to give way
    int display_ = -1;
    TestDesktop desktop_;
    QString screen_ = QStringLiteral("1280x800x24");
    QString separate_ = QStringLiteral("xcompmgr"); // the separate compositing manager startCompositor starts
    QString windowManagerHome_; // the window manager's own settings and bus address, made with each server
    static XvfbFixture* current_;
};

// Shows `window` at `frame` and waits until the server has exposed it; false when it never was.
bool showExposed(QWidget& window, const QRect& frame);

// Runs xdotool with these arguments on the test display and waits for it; true when it succeeded.
bool xdotool(const QStringList& arguments);

// Moves the pointer, presses and releases the first button there.
bool clickAt(QPoint global, int repeat = 1);

// The whole screen as the server shows it.
QImage grabScreen();

// The window manager's frame of a client window: its ancestor that is a child of the root.
std::uint32_t frameOf(std::uint32_t window);
// Whether the server's keyboard focus is in `window` (the client or its frame).
bool hasKeys(QWidget* window);
// The window's ICCCM WM_STATE as the window manager set it: 1 normal, 3 iconic; 0 while it has none.
int wmState(QWidget* window);
// The window the window manager says is active (the root's _NET_ACTIVE_WINDOW); 0 when none.
std::uint32_t activeWindow();

// Where a test keeps a picture for people to look at: <build>/artefacts/screenshots/<name> (the folder is made).
// The software-centre description names its screenshots after these.
QString screenshotArtefact(const QString& name);

// Runs the event loop until `ready` answers true or `timeoutMs` pass; answers `ready()` at the end.
bool waitUntil(const std::function<bool()>& ready, int timeoutMs = 10000);

// Lets the event loop run for `ms`.
void settle(int ms);

} // namespace velmora::test
