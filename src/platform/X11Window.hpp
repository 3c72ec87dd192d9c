#pragma once

#include <QColor>
#include <optional>

#include <QImage>
#include <QRegion>

#include <cstdint>

class QWidget;
class QWindow;

namespace velmora::x11 {

// Where an overlay window stacks: in front of ordinary windows, or behind them just above the desktop.
enum class WindowLevel { aboveWindows, behindWindows };

// Call before the application object exists. On a Wayland session with no platform chosen, picks the xcb
// platform (XWayland): the overlay needs window levels, input shapes and global pointer positions that
// Wayland clients do not get. Returns true when it chose xcb.
bool preferXcbPlatform();

// True when the application runs on an X server (the xcb platform).
bool isAvailable();

// The window flags of a frameless, translucent tool panel that never takes focus, and its level: set once,
// before the first show. Also sets the widget attributes that go with them.
void prepareOverlayPanel(QWidget* widget, WindowLevel level);

// After the native window exists (winId()): off the taskbar and pager, on every workspace, and the level.
// Safe on any platform; the X parts are skipped where there is no X server.
void applyDesktopHints(QWidget* widget, WindowLevel level);

// Switches the stacking level of an existing window without re-creating it.
void setWindowLevel(QWidget* widget, WindowLevel level);
WindowLevel windowLevel(const QWidget* widget);

// The input region in window coordinates: an empty region lets every click through to the window below;
// `resetInputRegion` makes the whole window take clicks again. Changed in place, never re-creating.
void setInputRegion(QWindow* window, const QRegion& region);
void resetInputRegion(QWindow* window);

// The visible region (bounding shape), for servers without a compositing manager, where an ARGB window's
// transparent pixels would show black. `resetBoundingRegion` makes the whole window visible again.
void setBoundingRegion(QWindow* window, const QRegion& region);
void resetBoundingRegion(QWindow* window);

// Restacks `window` directly above `sibling` (both top-level and mapped), without re-creating either.
void stackAbove(QWindow* window, QWindow* sibling);

// True when a compositing manager owns the _NET_WM_CM_S<n> selection of the default screen.
bool hasCompositingManager();

// The pixels of `image` whose alpha is at least `threshold`, as a region in image coordinates, limited to
// `within` (the whole image when null).
QRegion regionFromAlpha(const QImage& image, const QRect& within = QRect(), int threshold = 24);

// Reads the X window's current input shape rectangles (for tests and diagnostics).
QList<QRect> inputRegionRects(QWindow* window);

// Reads a CARDINAL or ATOM list property of a window (for tests): empty when absent.
QList<std::uint32_t> windowProperty32(QWindow* window, const char* property);
std::uint32_t atom(const char* name);

// The colour the system tray asks its icons to be drawn in (the normal entry of the tray manager's
// _NET_SYSTEM_TRAY_COLORS); nothing without X, a tray manager or that property.
std::optional<QColor> trayIconColor();

} // namespace velmora::x11
