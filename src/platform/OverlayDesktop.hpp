#pragma once

#include <QList>
#include <QRegion>

#include <functional>
#include <memory>

class QObject;
class QWidget;
class QWindow;

namespace velmora {

// Where an overlay window stacks: in front of ordinary windows, or behind them just above the desktop.
enum class WindowLevel { aboveWindows, behindWindows };

// Keeps a group of overlay windows together where they belong in the desktop's stack and follows the
// compositing manager. Main thread only.
class OverlayWindowStack {
public:
    virtual ~OverlayWindowStack() = default;

    // The windows to keep together, bottom first; restacked at once when they are mapped.
    virtual void setWindows(const QList<QWindow*>& bottomToTop) = 0;
    virtual void setLevel(WindowLevel level) = 0;
    virtual WindowLevel level() const = 0;
    // Restacks now (after showing the windows).
    virtual void restack() = 0;

    virtual bool composited() const = 0;
    // True when the compositing manager is the window manager itself.
    virtual bool compositedByWindowManager() const = 0;
    // Hands the shown windows to the compositing manager again, as windows it has just seen placed.
    virtual void reintroduce() = 0;
    // Called when a compositing manager starts or stops.
    std::function<void(bool composited)> compositingChanged;
};

// What the charm's overlay asks of the desktop it hangs on: its panels, their input and visible shapes, their
// stacking and a watch for presses anywhere. Main thread only.
class OverlayDesktop {
public:
    virtual ~OverlayDesktop() = default;

    // Once, before the panel's native window is created.
    virtual void preparePanel(QWidget* panel);

    // False when the desktop shapes no window: the panels then take the pointer or let it through whole.
    virtual bool shapesWindows() const = 0;
    // The input region in window coordinates: an empty region lets every click through to the window below;
    // the reset makes the whole window take clicks again.
    virtual void setInputRegion(QWindow* window, const QRegion& region) = 0;
    virtual void resetInputRegion(QWindow* window) = 0;
    // The visible region, for a desktop without a compositing manager, where an ARGB window's transparent
    // pixels would show black; the reset makes the whole window visible again.
    virtual void setBoundingRegion(QWindow* window, const QRegion& region) = 0;
    virtual void resetBoundingRegion(QWindow* window) = 0;

    virtual std::unique_ptr<OverlayWindowStack> makeWindowStack() = 0;
    // Hears of every press of a pointer button anywhere, which still reaches what it was meant for, as long
    // as `owner` lives.
    virtual void watchPresses(QObject* owner, std::function<void()> pressed) = 0;
};

// The window flags of a frameless, translucent panel that never takes focus and that no window manager
// handles: set once, before the native window is created.
void prepareOverlayPanel(QWidget* widget);

// The application's own desktop: the X server's when there is one, else one that shapes and stacks nothing.
std::unique_ptr<OverlayDesktop> makeOverlayDesktop();

} // namespace velmora
