/*
 * Loads a small file into memory while making sure that what was checked is what gets read. The
 * path is examined first, a link is resolved within its folder, and the remaining checks run on
 * the open descriptor. Failures go through one helper that fills the optional error text.
 */
#include "platform/RegularFile.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// Returns nullopt so that a caller can report and leave in one statement; `error` may be null.
std::nullopt_t refuse(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error)
{
    QString target = path;
    struct stat link {};
    if (::lstat(QFile::encodeName(path).constData(), &link) != 0)
        return refuse(error, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (S_ISLNK(link.st_mode)) {
        // A link may lead to another file of the same folder (an atomic-swap layout), never out of it.
        const QString folder = QFileInfo(path).absoluteDir().canonicalPath();
        target = QFileInfo(path).canonicalFilePath();
        // Both sides are canonical, so comparing text is enough. A dangling link gives an empty
        // target and is refused here too.
        if (target.isEmpty() || folder.isEmpty() || QFileInfo(target).absolutePath() != folder)
            return refuse(error, QStringLiteral("%1 is a link out of its folder").arg(path));
    }

    // `target` is already resolved, so O_NOFOLLOW makes the open fail if a link has taken its
    // place since.
    const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(error, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    // Asks the descriptor, not the path, so the answer is about the very file read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(error, QStringLiteral("%1 is not a regular file").arg(path));
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return refuse(error, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes));
    }

    QByteArray bytes;
    // The spare byte lets the read that finds the end of the file run without growing the buffer.
    bytes.resize(qsizetype(st.st_size) + 1);
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maxBytes)
                break;
            // One byte past the cap is enough to prove the file too large. With a cap of 10000, a
            // full 101-byte buffer grows to 4298, and later to 10001 at most.
            bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, filled * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Kept because close may change errno.
            const int saved = errno;
            ::close(fd);
            return refuse(error, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(saved))));
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (filled > maxBytes)
        return refuse(error, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes));
    bytes.truncate(qsizetype(filled));
    return bytes;
}

} // namespace velmora
