#pragma once

#include <QString>

namespace velmora {

// Whether the file system holding `folder` has next to no room left for this user (under 1 MiB): what a write
// that failed there most likely ran into. False when it cannot be told.
bool isOutOfRoom(const QString& folder);

} // namespace velmora
