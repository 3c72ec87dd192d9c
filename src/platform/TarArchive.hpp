#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <optional>

class QIODevice;

namespace velmora {

// A release archive is read by one reader only: the members it checks are the members it writes, so no
// other tool can read the same bytes differently.
namespace tar {

// The most a release archive may unpack to (the plain tar stream, headers and all). The app takes a few tens
// of MiB; anything near this is no release of it.
constexpr qint64 maxUnpackedBytes = Q_INT64_C(512) * 1024 * 1024;

struct Member {
    enum class Kind { file, folder, symlink, hardLink };
    QString path; // clean relative path, "Velmora.app/bin/velmora"
    Kind kind = Kind::file;
    qint64 size = 0;   // a file's bytes
    qint64 offset = 0; // where they start in the stream
    QString target;    // a symbolic link's target as written; a hard link's earlier file (a clean path)
    int mode = 0;      // permission bits, 0777 at most
    qint64 mtime = 0;  // seconds since the epoch
};

struct Listing {
    std::optional<QString> refusal; // why the archive may not be unpacked; then `members` is incomplete
    QList<Member> members;
};

// Reads a plain (uncompressed) tar stream as ustar and GNU tar write it. Every header must be well formed
// (checksum, magic, octal numbers as tar writes them, a known type: file, folder, symbolic or hard link, with
// GNU long names and pax path, linkpath, size and mtime records) and every member must lie in the top folder
// `root` (which, when listed, is a folder): a relative path without ".", ".." or empty components, named once,
// under no link or file; a symbolic link whose target stays inside `root` (read as text, and resolved through
// the archive's other links as the file system would); a hard link to an earlier file. The stream may be no
// longer than `maxBytes`.
Listing read(QIODevice& archive, const QString& root, qint64 maxBytes = maxUnpackedBytes);

inline std::optional<QString> refusal(QIODevice& archive, const QString& root)
{
    return read(archive, root).refusal;
}

// The room the members take on disk, in bytes (each file, folder and link rounded up to whole 4 KiB blocks).
qint64 diskBytes(const Listing& listing);

// Writes the members of an accepted listing into the folder `into`, with the bytes read from `archive` at the
// members' offsets: exactly what `read` saw, nothing else. Owners are not taken from the archive, permission
// bits are taken within the umask, set-id bits never. Nothing is followed through a link on the way.
bool extract(QIODevice& archive, const Listing& listing, const QString& into, const std::atomic<bool>* cancel,
             QString* error = nullptr);

// Decompresses an .xz file with /usr/bin/xz into `tarPath`, which may grow to `maxBytes` and no further.
bool decompressXz(const QString& xzPath, const QString& tarPath, qint64 maxBytes, const std::atomic<bool>* cancel,
                  QString* error = nullptr);

} // namespace tar
} // namespace velmora
