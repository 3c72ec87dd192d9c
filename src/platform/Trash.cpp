#include "platform/Trash.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A folder made with mode 0700 when missing; anything else at its place (a file, a link) is refused.
bool ensureFolder(const QString& folder, QString* error)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return fail(error, QStringLiteral("%1: %2").arg(folder, systemError()));
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(error, QStringLiteral("%1 is not a folder").arg(folder));
    return true;
}

dev_t deviceOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// The top folder of the file system holding `path`.
QString topFolder(const QString& path)
{
    const dev_t device = deviceOf(path);
    QString at = QFileInfo(path).absolutePath();
    while (at != u"/") {
        const QString up = QFileInfo(at).absolutePath();
        if (deviceOf(up) != device)
            break;
        at = up;
    }
    return at;
}

// The trash on the file system of `path`: the home trash there, else <top>/.Trash-<uid>.
QString trashFor(const QString& path, QString* error)
{
    const QString home = homeTrashFolder();
    if (home.isEmpty()) {
        fail(error, QStringLiteral("there is no trash: the home folder is not an absolute path"));
        return {};
    }
    const QString homeData = QFileInfo(home).absolutePath();
    if (!QDir().mkpath(homeData)) {
        fail(error, QStringLiteral("%1 cannot be created").arg(homeData));
        return {};
    }
    if (deviceOf(homeData) == deviceOf(path))
        return home;
    const QString top = topFolder(path);
    return (top == u"/" ? QString() : top) + QStringLiteral("/.Trash-%1").arg(::getuid());
}

} // namespace

QString homeTrashFolder()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!data.isEmpty() && QDir::isAbsolutePath(data))
        return QDir::cleanPath(data) + QStringLiteral("/Trash");
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return {};
    return QDir::cleanPath(home) + QStringLiteral("/.local/share/Trash");
}

bool moveToTrash(const QString& path, QString* error, const QString& recordedAs)
{
    const QFileInfo item(path);
    if (!item.isAbsolute())
        return fail(error, QStringLiteral("%1 is not an absolute path").arg(path));
    if (!item.exists() && !item.isSymLink())
        return fail(error, QStringLiteral("%1 does not exist").arg(path));
    const QString trash = trashFor(path, error);
    if (trash.isEmpty())
        return false;
    const QString files = trash + QStringLiteral("/files");
    const QString info = trash + QStringLiteral("/info");
    if (!ensureFolder(trash, error) || !ensureFolder(files, error) || !ensureFolder(info, error))
        return false;

    // The info record is made first, exclusively: it claims the name in files/.
    const QFileInfo origin(recordedAs.isEmpty() ? path : recordedAs);
    const QString base = origin.fileName();
    const QByteArray record = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(origin.absoluteFilePath(), "/")
                              + "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8()
                              + "\n";
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1.%2").arg(base).arg(n);
        const QByteArray infoPath = QFile::encodeName(info + u'/' + name + QStringLiteral(".trashinfo"));
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(error, QStringLiteral("%1: %2").arg(info, systemError()));
        }
        const bool written = ::write(fd, record.constData(), record.size()) == record.size();
        const QString writeError = systemError();
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.constData());
            return fail(error, QStringLiteral("%1: %2").arg(info, writeError));
        }
        const QByteArray target = QFile::encodeName(files + u'/' + name);
        struct stat st {};
        if (::lstat(target.constData(), &st) == 0) {
            // A stray entry without its record: leave it, take the next name.
            ::unlink(infoPath.constData());
            continue;
        }
        if (::rename(QFile::encodeName(item.absoluteFilePath()).constData(), target.constData()) == 0)
            return true;
        const QString why = systemError();
        ::unlink(infoPath.constData());
        return fail(error, QStringLiteral("%1 could not be moved to the trash: %2").arg(path, why));
    }
    return fail(error, QStringLiteral("%1 could not be moved to the trash: no free name").arg(path));
}

} // namespace velmora
