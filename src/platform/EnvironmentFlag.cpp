/*
 * Reads the variable anew at each call; words such as "true" or "yes" count as no answer.
 */
#include "platform/EnvironmentFlag.hpp"

#include <QByteArray>
#include <QtGlobal>

namespace velmora {

std::optional<bool> environmentFlag(const char* name)
{
    const QByteArray value = qgetenv(name).trimmed();
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    return std::nullopt;
}

} // namespace velmora
