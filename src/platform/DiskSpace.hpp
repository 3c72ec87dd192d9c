#pragma once

#include <QString>

namespace velmora {

// The bytes this user may still write on the file system holding `folder`; -1 when it cannot be told.
qint64 availableBytes(const QString& folder);

} // namespace velmora
