#pragma once

#include <QString>

namespace velmora {

// Removes the folder `path` and everything in it, when this user owns it. No link is followed, not even
// `path` itself when it is one; folders this user owns get their owner's permission bits back on the way
// down, so read-only ones go too. A folder of another user is left, with what is in it.
bool removeOwnedFolder(const QString& path, QString* error = nullptr);

} // namespace velmora
