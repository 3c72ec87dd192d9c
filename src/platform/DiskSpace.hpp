#pragma once

#include <QString>

namespace velmora {

// The bytes this user may still write on the file system holding `folder`; -1 when it cannot be told.
qint64 availableBytes(const QString& folder);

// Whether that file system has next to no room left for this user (under 1 MiB): what a write that failed there
// most likely ran into. False when it cannot be told.
bool isOutOfRoom(const QString& folder);

} // namespace velmora
