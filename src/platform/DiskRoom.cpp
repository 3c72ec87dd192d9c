#include "platform/DiskRoom.hpp"

#include <QFile>

#include <sys/statvfs.h>

namespace velmora {

bool isOutOfRoom(const QString& folder)
{
    constexpr unsigned long long kLittle = 1024 * 1024;
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < kLittle;
}

} // namespace velmora
