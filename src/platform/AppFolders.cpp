/*
 * Works out where the app's data and its resources lie, by building path strings without checking
 * that they exist.
 */
#include "platform/AppFolders.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace velmora::AppFolders {

QString applicationFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Velmora");
}

QString resourceBundle()
{
    const QString overridden = qEnvironmentVariable("VELMORA_RESOURCE_BUNDLE");
    if (!overridden.isEmpty())
        return overridden;
    // cleanPath() resolves the ".." in the text alone: /a/bin/../share becomes /a/share.
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QStringLiteral("/../share/velmora/Velmora_Velmora.bundle"));
}

} // namespace velmora::AppFolders
