#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

namespace velmora::test {

// A private X server for real-window tests: Xvfb on a free display number with xcompmgr compositing it.
// Started before the application object exists (it sets DISPLAY); stopping it ends both processes.
class XvfbFixture {
public:
    XvfbFixture() = default;
    ~XvfbFixture() { stop(); }
    XvfbFixture(const XvfbFixture&) = delete;
    XvfbFixture& operator=(const XvfbFixture&) = delete;

    // Starts the server (1280 x 800 x 24) and, when `compositing`, the compositing manager; waits until both
    // answer. False with `error` set when either cannot be started.
    bool start(bool compositing, QString* error);
    void stop();

    int displayNumber() const { return display_; }
    QString displayName() const { return QStringLiteral(":%1").arg(display_); }

    // Starts or stops the compositing manager on the running server.
    bool startCompositor(QString* error);
    void stopCompositor();

    // The running server of this test process, if any.
    static XvfbFixture* current() { return current_; }

private:
    pid_t server_ = -1;
    pid_t compositor_ = -1;
    int display_ = -1;
    static XvfbFixture* current_;
};

// Runs xdotool with these arguments on the test display and waits for it; true when it succeeded.
bool xdotool(const QStringList& arguments);

// Moves the pointer, presses and releases the first button there.
bool clickAt(QPoint global, int repeat = 1);

// The whole screen as the server shows it.
QImage grabScreen();

// Where a test keeps a picture for people to look at: <build>/artefacts/screenshots/<name> (the folder is made).
// The software-centre description names its screenshots after these.
QString screenshotArtefact(const QString& name);

// Runs the event loop until `ready` answers true or `timeoutMs` pass; answers `ready()` at the end.
bool waitUntil(const std::function<bool()>& ready, int timeoutMs = 10000);

// Lets the event loop run for `ms`.
void settle(int ms);

} // namespace velmora::test
