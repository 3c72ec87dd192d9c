#pragma once

#include <QString>

#include <functional>

namespace velmora {

// The display the application opens: chosen and checked before the application object exists, watched after.
class DisplayProbe {
public:
    // Call before the application object exists. On a Wayland session with no platform chosen, picks X11
    // (XWayland): the overlay needs window levels, input shapes and global pointer positions that Wayland
    // clients do not get. Returns true when it chose X11.
    static bool preferX11();

    // Whether the display can be opened; when not, says why in one "velmora:" line on standard error.
    static bool reachable();

    // The name of the display the application is connected to; empty without one.
    static QString connectedName();

    // Reads how the application's display connection broke, in words; empty while it holds or without one.
    // It keeps to the connection open now and may be called from an exit handler while the application object
    // lives.
    static std::function<QString()> connectionBreak();
};

} // namespace velmora
