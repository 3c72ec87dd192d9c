#include "platform/AtomicFile.hpp"

#include "platform/QuietLog.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace velmora {

namespace {

bool fail(const QString& path, const QString& why, QString* error)
{
    if (error)
        *error = why;
    logQuietly(QStringLiteral("save"),
               QStringLiteral("could not save %1 (%2); the previous file is kept").arg(path, why));
    return false;
}

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error,
                         QFileDevice::Permissions permissions)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(path, QStringLiteral("cannot create the folder %1").arg(info.absolutePath()), error);
    // The temporary file is hidden and has the target's name in it; no file key or resolver matches a name
    // that begins with ".".
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(path, temp.errorString(), error);
    // Every step is checked: the write may only fill a buffer, so a full disk shows at the flush or the sync,
    // and a rename after a failed one would put a short file over the good one.
    if (temp.write(bytes) != bytes.size() || !temp.flush())
        return fail(path, temp.errorString(), error);
    // Set before the rename, so the file is never seen with other permissions.
    if (permissions && !temp.setPermissions(permissions))
        return fail(path, temp.errorString(), error);
    if (::fsync(temp.handle()) != 0)
        return fail(path, lastError(), error);
    temp.close();
    if (temp.error() != QFileDevice::NoError)
        return fail(path, temp.errorString(), error);
    // rename() replaces the entry itself: a link, FIFO or device there is replaced, never written through.
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(info.absoluteFilePath()).constData())
        != 0)
        return fail(path, lastError(), error);
    temp.setAutoRemove(false);
    return true;
}

} // namespace velmora
