#pragma once

#include <QString>

#include <atomic>
#include <optional>

class QIODevice;

namespace velmora {

// A release archive's members are checked before /usr/bin/tar sees them, so nothing lands outside the
// folder it is unpacked into.
namespace tar {

// Why a plain (uncompressed) tar stream may not be unpacked, or nothing when every member is fine. Every
// member must lie in the top folder `root` (which, when listed, is a folder): a relative path without ".",
// ".." or empty components; a file, a folder, a symbolic link whose target stays inside `root` (read as text,
// and resolved through the archive's other links as the file system would) and that no other member lies
// under, or a hard link to an earlier file. Headers must have valid checksums.
std::optional<QString> refusal(QIODevice& archive, const QString& root);

// Decompresses an .xz file with /usr/bin/xz into `tarPath`.
bool decompressXz(const QString& xzPath, const QString& tarPath, const std::atomic<bool>* cancel,
                  QString* error = nullptr);

// Unpacks a checked plain tar file into the folder `into` with /usr/bin/tar, without taking owners or
// permission bits beyond the umask from the archive.
bool unpack(const QString& tarPath, const QString& into, const std::atomic<bool>* cancel, QString* error = nullptr);

} // namespace tar
} // namespace velmora
