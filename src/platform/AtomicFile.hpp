#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace velmora {

// Writes the whole file under a hidden temporary name ("." first) and renames it over the target, so readers
// see the old bytes or the new ones, never a torn file; a failed write, flush or sync leaves the old file and
// is logged. A link at the target is replaced, never written through. Creates missing parent folders. The file
// is the owner's alone (0600) unless `permissions` names others, for a file a web server must read.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                         QFileDevice::Permissions permissions = {});

} // namespace velmora
