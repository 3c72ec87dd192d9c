#pragma once

#include <QColor>

#include <optional>

namespace velmora {

// The colour the system tray asks its icons to be drawn in; nothing when no tray asks for one.
std::optional<QColor> trayIconColor();

} // namespace velmora
