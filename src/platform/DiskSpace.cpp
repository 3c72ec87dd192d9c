#include "platform/DiskSpace.hpp"

#include <QFile>

#include <sys/statvfs.h>

namespace velmora {

qint64 availableBytes(const QString& folder)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    const unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<qint64>(bytes);
}

bool isOutOfRoom(const QString& folder)
{
    const qint64 free = availableBytes(folder);
    return free >= 0 && free < 1024 * 1024;
}

} // namespace velmora
