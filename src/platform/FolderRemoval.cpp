#include "platform/FolderRemoval.hpp"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr int kMaxDepth = 256;

// Opens the folder `name` in `parent` for listing without following a link, once it is known to be this
// user's; a folder without the owner's read, write or search bit gets them first. -1 when it is not a folder
// of this user's or cannot be opened.
int openOwnedFolder(int parent, const char* name)
{
    int fd = ::openat(parent, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    if ((st.st_mode & S_IRWXU) != S_IRWXU) {
        // Through the handle just checked, so a folder swapped in meanwhile is never the one changed.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (::chmod(self.constData(), (st.st_mode & 07777) | S_IRWXU) != 0) {
            ::close(fd);
            return -1;
        }
    }
    const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    return listed;
}

bool removeIn(int parent, const char* name, int depth)
{
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    if (depth > kMaxDepth) {
        errno = ELOOP;
        return false;
    }
    const int fd = openOwnedFolder(parent, name);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        ok = removeIn(::dirfd(dir), entry->d_name, depth + 1) && ok;
    }
    const int saved = errno;
    ::closedir(dir);
    if (!ok) {
        errno = saved;
        return false;
    }
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

} // namespace

bool removeOwnedFolder(const QString& path, QString* error)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    const QByteArray parentPath = QFile::encodeName(slash > 0    ? p.left(slash)
                                                    : slash == 0 ? QStringLiteral("/")
                                                                 : QStringLiteral("."));
    const QByteArray name = QFile::encodeName(p.mid(slash + 1));
    const int parent = ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool removed = false;
    if (parent >= 0 && !name.isEmpty() && name != "." && name != "..") {
        struct stat st {};
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            removed = errno == ENOENT;
        } else if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
            errno = EPERM; // a link, a file or another user's folder: not this user's to remove
        } else {
            removed = removeIn(parent, name.constData(), 0);
        }
    }
    const int saved = errno;
    if (parent >= 0)
        ::close(parent);
    if (!removed && error)
        *error = QString::fromLocal8Bit(std::strerror(saved));
    return removed;
}

} // namespace velmora
