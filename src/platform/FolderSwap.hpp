#pragma once

#include <QString>

namespace velmora {

// Exchanges two paths on one file system in a single step (renameat2 with RENAME_EXCHANGE): each name then
// holds what the other held, and no moment exists where either is missing or half there.
bool exchangePaths(const QString& a, const QString& b, QString* error = nullptr);

// Renames `from` to `to` only when nothing is at `to` (RENAME_NOREPLACE).
bool renameWithoutReplacing(const QString& from, const QString& to, QString* error = nullptr);

} // namespace velmora
