#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

// Reads a whole local file that is a regular file of at most `maxBytes` bytes. Refused, with the reason in
// `error`: a missing file, a FIFO, socket or device (opened without blocking, so a FIFO never stalls the
// caller), a symbolic link that leads out of the file's own folder, and a file above the cap (checked before
// reading and again while reading, so a file that grows cannot slip past).
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error = nullptr);

} // namespace velmora
