#include "platform/AppBundle.hpp"

#include "platform/DiskSpace.hpp"
#include "platform/FolderRemoval.hpp"
#include "platform/FolderSwap.hpp"
#include "platform/QuietLog.hpp"
#include "platform/ToolProcess.hpp"
#include "platform/Trash.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::AppBundle {

QString runningFolder()
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QFileInfo bin(exe.canonicalPath());
    // For /x/Velmora.app/bin/velmora, bin is /x/Velmora.app/bin and the result is /x/Velmora.app.
    if (bin.fileName() != u"bin")
        return {};
    return QFileInfo(bin.absolutePath()).canonicalFilePath();
}

bool isAppFolder(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).fileName().endsWith(QLatin1String(".app"), Qt::CaseSensitive);
}

bool isReplaceable(const QString& folder)
{
    if (!isAppFolder(folder))
        return false;
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink() || !QFileInfo(folder + QStringLiteral("/bin/velmora")).isExecutable())
        return false;
    const QByteArray self = QFile::encodeName(folder);
    const QByteArray parent = QFile::encodeName(info.absolutePath());
    // Renaming an entry needs write and search rights on its parent; moving a directory to another
    // parent also needs write rights on the directory itself.
    return ::access(self.constData(), W_OK) == 0 && ::access(parent.constData(), W_OK | X_OK) == 0;
}

QString applicationsFolder()
{
    return QDir::homePath() + QStringLiteral("/Applications");
}

bool startAfterExit(qint64 pid, const QString& folder)
{
    const QString script =
        QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done; exec \"$0/bin/velmora\"").arg(pid);
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, folder});
}

bool installCopy(const QString& source, const QString& destination, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QDir::isAbsolutePath(destination))
        return fail(QStringLiteral("%1 is not an absolute path.").arg(destination));
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(parent))
        return fail(QStringLiteral("The folder %1 could not be created.").arg(parent));
    QTemporaryDir stage(parent + u'/' + movePrefix + QStringLiteral("XXXXXX"));
    if (!stage.isValid())
        return fail(stage.errorString());
    const QString copy = stage.filePath(QFileInfo(destination).fileName());
    // cp -a keeps modes, links and times, as the app needs them.
    ToolRun run(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), QStringLiteral("--"), source, copy});
    run.reportErrors = true;
    const ToolOutcome copied = runTool(run);
    // The tool's own complaint names the hidden folder it wrote into, which the user never sees.
    if (!copied.ok && isOutOfRoom(parent))
        return fail(QStringLiteral("There is not enough room in %1 for a copy of Velmora: %2.")
                        .arg(parent, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    if (!copied.ok)
        return fail(QStringLiteral("Velmora could not be copied to %1: %2").arg(parent, copied.error));
    QString why;
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        if (!exchangePaths(copy, destination, &why))
            return fail(QStringLiteral("The copy of Velmora at %1 could not be replaced: %2.").arg(destination, why));
        // `copy` now names the replaced copy. When it cannot go to the trash, it goes back: no replacement.
        if (!moveToTrash(copy, &why, destination)) {
            QString undo;
            exchangePaths(copy, destination, &undo);
            return fail(
                QStringLiteral("The copy of Velmora in %1 could not be moved to the trash: %2").arg(parent, why));
        }
    } else if (!renameWithoutReplacing(copy, destination, &why)) {
        return fail(QStringLiteral("Velmora could not be put at %1: %2.").arg(destination, why));
    }
    return true;
}

void removeLeftovers(const QString& folder, qint64 before)
{
    if (!isAppFolder(folder))
        return;
    const QDir parent(QFileInfo(folder).absolutePath());
    const QStringList names = parent.entryList({updatePrefix + u'*', movePrefix + u'*'},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString path = parent.filePath(name);
        struct stat st {};
        // In a folder others may write to, a leftover of another user's is theirs to clean up.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
            || st.st_mtime >= before)
            continue;
        // They may hold read-only copies of the app: made writable on the way down.
        if (removeOwnedFolder(path))
            logQuietly(QStringLiteral("install"),
                       QStringLiteral("removed %1, left by an interrupted install or move").arg(path));
        else
            logQuietly(QStringLiteral("install"),
                       QStringLiteral("%1, left by an interrupted install or move, could not be removed").arg(path));
    }
}

qint64 processStartTime()
{
    // The start in clock ticks after boot (the 22nd field of /proc/self/stat) plus the boot time.
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile system(QStringLiteral("/proc/stat"));
    if (stat.open(QIODevice::ReadOnly) && system.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        bool ok = fields.size() > 19;
        const qint64 ticks = ok ? fields.at(19).toLongLong(&ok) : 0;
        for (const QByteArray& row : system.readAll().split('\n')) {
            if (ok && row.startsWith("btime "))
                return row.mid(6).trimmed().toLongLong() + ticks / ::sysconf(_SC_CLK_TCK);
        }
    }
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace velmora::AppBundle
