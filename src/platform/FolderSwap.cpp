#include "platform/FolderSwap.hpp"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>

namespace velmora {

namespace {

bool renameWith(const QString& from, const QString& to, unsigned int flags, QString* error)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(), flags)
        == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

bool exchangePaths(const QString& a, const QString& b, QString* error)
{
    return renameWith(a, b, RENAME_EXCHANGE, error);
}

bool renameWithoutReplacing(const QString& from, const QString& to, QString* error)
{
    return renameWith(from, to, RENAME_NOREPLACE, error);
}

} // namespace velmora
