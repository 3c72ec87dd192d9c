#include "platform/DisplayProbe.hpp"

#include "platform/x11/X11Window.hpp"

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace velmora {

bool DisplayProbe::preferX11()
{
    if (std::getenv("QT_QPA_PLATFORM"))
        return false;
    const QByteArray session = qgetenv("XDG_SESSION_TYPE").toLower();
    const bool wayland = session == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
    if (!wayland || qgetenv("DISPLAY").isEmpty())
        return false;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

bool DisplayProbe::reachable()
{
    // Qt aborts when its X11 plugin finds no display; say so in one line instead. Other platforms (offscreen,
    // Wayland) are left to Qt.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        std::fprintf(stderr, "velmora: cannot open the display: DISPLAY is not set (Velmora needs an X11 or "
                             "XWayland session)\n");
        return false;
    }
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!reachable)
        std::fprintf(stderr, "velmora: cannot open the display %s\n", display.constData());
    return reachable;
}

QString DisplayProbe::connectedName()
{
    return QString::fromLocal8Bit(x11::displayName());
}

std::function<QString()> DisplayProbe::connectionBreak()
{
    xcb_connection_t* connection = x11::connection();
    return [connection]() -> QString {
        switch (connection ? xcb_connection_has_error(connection) : 0) {
        case 0:
            return {};
        case XCB_CONN_ERROR:
            return QStringLiteral("the X server ended or closed the connection");
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return QStringLiteral("a request was longer than the X server takes");
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return QStringLiteral("out of memory");
        default:
            return QStringLiteral("xcb error %1").arg(xcb_connection_has_error(connection));
        }
    };
}

} // namespace velmora
