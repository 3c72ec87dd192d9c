#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// Writes the whole file under a temporary name and renames it over the target, so readers see the old
// bytes or the new ones, never a torn file. Creates missing parent folders.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace velmora
