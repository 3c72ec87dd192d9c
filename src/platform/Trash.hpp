#pragma once

#include <QString>

namespace velmora {

// Moves `path` into the user's trash the way file managers do (a files/ entry and its info/ record), checked at
// every step: the trash folders are made or refused, nothing is written relative to the working folder, and a
// failure leaves `path` where it was. The home trash is used when it is on the same file system as `path`,
// else the trash at the top of that file system. `recordedAs` is the place the trash remembers it came
// from, under its file name (empty: `path`), for an item set aside just before it is trashed.
bool moveToTrash(const QString& path, QString* error = nullptr, const QString& recordedAs = {});

// The home trash: $XDG_DATA_HOME/Trash when that is an absolute path, else ~/.local/share/Trash; empty when
// neither is absolute.
QString homeTrashFolder();

} // namespace velmora
