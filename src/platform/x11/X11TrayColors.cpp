#include "platform/TrayColors.hpp"

#include "platform/x11/X11Window.hpp"

namespace velmora {

std::optional<QColor> trayIconColor()
{
    // The normal entry of the tray manager's _NET_SYSTEM_TRAY_COLORS.
    return x11::trayIconColor();
}

} // namespace velmora
