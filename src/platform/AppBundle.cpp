/*
 * Locates the running app folder, tests whether it can be replaced, installs a copy and
 * relaunches. The checks only read the file system. installCopy() builds the new folder in a
 * temporary one beside the destination and moves it in by rename. startAfterExit() leaves the
 * waiting to a detached shell, which outlives the process that starts it.
 */
#include "platform/AppBundle.hpp"

#include "platform/FolderSwap.hpp"
#include "platform/ToolProcess.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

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
    // kill -0 sends no signal, it only tests the pid; exec then turns the shell into the app.
    const QString script = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done; exec \"$0/bin/velmora\"")
                               .arg(pid);
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, folder});
}

bool installCopy(const QString& source, const QString& destination, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(parent))
        return fail(QStringLiteral("The folder %1 could not be created.").arg(parent));
    // Staging in the destination's parent keeps the rename on one file system. The temporary
    // folder is deleted with its contents on return, after a failure too.
    QTemporaryDir stage(parent + QStringLiteral("/.Velmora move-XXXXXX"));
    if (!stage.isValid())
        return fail(stage.errorString());
    const QString copy = stage.filePath(QFileInfo(destination).fileName());
    // cp -a keeps modes, links and times, as the app needs them.
    const ToolOutcome copied = runTool(ToolRun(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), QStringLiteral("--"), source, copy}));
    if (!copied.ok)
        return fail(QStringLiteral("Velmora could not be copied to %1.").arg(parent));
    QString why;
    // exists() follows links and is false for a dangling one, so links are tested as well.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        if (!exchangePaths(copy, destination, &why))
            return fail(why);
        // `copy` now names the replaced copy.
        QFile::moveToTrash(copy);
    } else if (!renameWithoutReplacing(copy, destination, &why)) {
        return fail(why);
    }
    return true;
}

} // namespace velmora::AppBundle
