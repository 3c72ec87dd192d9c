#pragma once

#include <QByteArray>
#include <QColor>
#include <optional>

#include <QRegion>

#include <cstdint>

class QWindow;
struct xcb_connection_t;

namespace velmora::x11 {

// The application's X connection, its default screen and that screen's root; null or 0 without X.
xcb_connection_t* connection();
int defaultScreen();
// The name of the display the application is connected to, for a second connection to it; empty without one.
QByteArray displayName();
std::uint32_t rootWindow();

// True when the application runs on an X server (the xcb platform).
bool isAvailable();

// Whether the X window has override-redirect set (for tests and diagnostics).
bool isOverrideRedirect(QWindow* window);

// The input region in window coordinates: an empty region lets every click through to the window below;
// `resetInputRegion` makes the whole window take clicks again. Changed in place, never re-creating.
void setInputRegion(QWindow* window, const QRegion& region);
void resetInputRegion(QWindow* window);

// The visible region (bounding shape), for servers without a compositing manager, where an ARGB window's
// transparent pixels would show black. `resetBoundingRegion` makes the whole window visible again.
void setBoundingRegion(QWindow* window, const QRegion& region);
void resetBoundingRegion(QWindow* window);

// True when a compositing manager owns the _NET_WM_CM_S<n> selection of the default screen.
bool hasCompositingManager();

// The window that owns the selection `name` (WM_S0, _NET_WM_CM_S0, ...); 0 when none does.
std::uint32_t selectionOwner(const char* name);

// True when two X resources were made by the same client (its resource id base).
bool sameClient(std::uint32_t a, std::uint32_t b);

// For an overlay window that a window manager keeps as the desktop (behind every window): the desktop type,
// on every workspace, off taskbars and pagers, below. Written on the unmapped window, before each map: window
// managers drop the states and the workspace when a window is withdrawn. `desktop` false makes it a plain
// window type again, with neither. `belowWindows`: for a window manager that frames desktop windows, a plain
// undecorated window kept below all others on every workspace instead of the desktop type.
void setDesktopWindowHints(QWindow* window, bool desktop = true, bool belowWindows = false);

// The same states asked of the window manager for a mapped window, as the window manager's protocol has it: one
// that read the window's states before they were written keeps its own and ignores later property writes.
void requestDesktopWindowStates(QWindow* window, bool belowWindows = false);

// Sets or clears override-redirect on the unmapped window, behind Qt's back: changing the window's flags
// through Qt makes a new native window, and every shape and id of the old one is lost.
void setOverrideRedirect(QWindow* window, bool overrideRedirect);

// Reads the X window's current input shape rectangles (for tests and diagnostics).
QList<QRect> inputRegionRects(QWindow* window);

// Reads a CARDINAL or ATOM list property of a window (for tests): empty when absent.
QList<std::uint32_t> windowProperty32(QWindow* window, const char* property);
std::uint32_t atom(const char* name);

// The colour the system tray asks its icons to be drawn in (the normal entry of the tray manager's
// _NET_SYSTEM_TRAY_COLORS); nothing without X, a tray manager or that property.
std::optional<QColor> trayIconColor();

} // namespace velmora::x11
