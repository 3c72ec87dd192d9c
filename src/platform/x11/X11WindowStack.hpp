#pragma once

#include "platform/OverlayDesktop.hpp"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QSet>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <cstdint>
#include <functional>

class QSocketNotifier;
struct xcb_connection_t;

namespace velmora {

// Keeps a group of override-redirect windows where they belong in the stack, since no window manager does:
// in front, above every other top-level window (restacked when another window is mapped, raised or placed
// above them); behind, directly above the desktop window, else at the bottom. Also follows the compositing
// manager (the owner of _NET_WM_CM_S<screen>) through XFixes selection events. Main thread only; without an X
// server it does nothing and reports no compositing manager.
class X11WindowStack final : public QObject, public QAbstractNativeEventFilter, public OverlayWindowStack {
public:
    explicit X11WindowStack(QObject* parent = nullptr);
    ~X11WindowStack() override;

    // The windows to keep together, bottom first; restacked at once when they are mapped.
    void setWindows(const QList<QWindow*>& bottomToTop) override;
    void setLevel(WindowLevel level) override;
    WindowLevel level() const override { return level_; }

    // Restacks now (after showing the windows).
    void restack() override;

    bool composited() const override { return composited_; }
    // True when the compositing manager is the window manager itself (one window owns both selections).
    bool compositedByWindowManager() const override;
    // Hands the shown windows to the compositing manager again as top-level windows it has just seen placed:
    // each is reparented to the root where it is, then restacked. A window manager that starts compositing
    // with them already mapped (xfwm4 replacing itself) otherwise never draws them.
    void reintroduce() override;

    // How often the windows were restacked (for tests and diagnostics).
    quint64 restacks() const { return restacks_; }

    // Behind windows under a window manager that is its own compositing manager, the windows are managed
    // desktop windows instead of override-redirect ones: such a manager may paint override-redirect windows
    // above every window it manages, whatever the X stack says, but keeps desktop windows under them all. One
    // that frames them gets plain undecorated windows kept below all others instead (one frames those too, but
    // may paint a framed desktop window only seconds late), and one whose frames then do not carry our input
    // shape (the frame would take the desktop's clicks) gets override-redirect ones again.
    bool asDesktopWindows() const { return asDesktop_; }
    // Managed, as plain windows below all others rather than desktop windows.
    bool asBelowWindows() const { return asDesktop_ && below_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void readEvents();
    void handleEvent(const void* event); // an xcb_generic_event_t
    bool isOurs(std::uint32_t window) const;
    QList<std::uint32_t> shownWindows() const; // bottom first
    void scheduleCheck(int delayMs = 0);
    bool isInPlace();
    void exposeScreen();
    std::uint32_t desktopWindow();
    bool wantsDesktopWindows();
    void setDesktopWindows(bool desktop);
    void reconsiderDesktopWindows(int delayMs);
    void checkFrames();
    bool hintsKept();
    void remap(const std::function<void()>& whileHidden = {});
    void awaitReleased();

    QList<QPointer<QWindow>> windows_;
    xcb_connection_t* events_ = nullptr; // our own connection for the root's events, when it could be opened
    QSocketNotifier* notifier_ = nullptr;
    WindowLevel level_ = WindowLevel::aboveWindows;
    bool composited_ = false;
    bool watching_ = false;
    std::uint8_t xfixesEvent_ = 0;
    std::uint32_t root_ = 0;
    std::uint32_t selection_ = 0;
    std::uint32_t desktop_ = 0; // the desktop window's top-level ancestor, 0 when there is none
    bool desktopKnown_ = false;
    quint64 restacks_ = 0;
    QSet<std::uint32_t> overrideRedirect_; // other clients' menus, tooltips and such, free to lie above
    bool checkPending_ = false;
    QElapsedTimer lastMend_;
    std::uint32_t wmSelection_ = 0;
    std::uint32_t framingManager_ = 0;  // the window manager (its WM_S<n> owner) seen framing our desktop windows
    std::uint32_t refusingManager_ = 0; // the one whose frames took our windows' clicks
    bool below_ = false;
    bool framesPending_ = false;
    bool asDesktop_ = false;
    bool reconsiderPending_ = false;
    QList<QMetaObject::Connection> shows_;
};

} // namespace velmora

namespace velmora {

// Hears of every press of a pointer button anywhere on the screen without taking it: a synchronous passive
// grab on the root window whose presses are replayed at once to the windows they were meant for. For a
// semi-transient window that closes on an outside click. Lives as long as the watch is wanted.
class X11PressWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    X11PressWatch(QObject* parent, std::function<void()> pressed);
    ~X11PressWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> pressed_;
    std::uint32_t root_ = 0;
    bool grabbed_ = false;
};

} // namespace velmora
