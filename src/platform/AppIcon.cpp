#include "platform/AppIcon.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/RegularFile.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace velmora::AppIcon {

namespace {

constexpr qint64 kMaxIconBytes = 4 * 1024 * 1024;

// The theme's "<size>/apps/velmora.<png|svg>" images, as paths relative to `themeFolder`.
QStringList images(const QString& themeFolder)
{
    QStringList found;
    const QDir theme(themeFolder);
    for (const QString& size : theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        for (const char* name : {"velmora.png", "velmora.svg"}) {
            const QString relative = size + QStringLiteral("/apps/") + QLatin1String(name);
            if (QFileInfo(theme.filePath(relative)).isFile())
                found.append(relative);
        }
    }
    return found;
}

} // namespace

QString themeFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons/hicolor"));
}

QIcon icon(const QString& themeFolder)
{
    QIcon result;
    for (const QString& relative : images(themeFolder))
        result.addFile(themeFolder + u'/' + relative);
    return result.isNull() ? QIcon::fromTheme(QStringLiteral("velmora")) : result;
}

bool installIcons(const QString& themeFolder, const QString& dataHome)
{
    if (!QDir::isAbsolutePath(dataHome))
        return false;
    const QString target = dataHome + QStringLiteral("/icons/hicolor");
    // Installing onto itself (the app runs from the data folder's own prefix) changes nothing.
    if (QFileInfo(themeFolder).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return true;
    constexpr QFileDevice::Permissions readable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    bool ok = true;
    for (const QString& relative : images(themeFolder)) {
        const std::optional<QByteArray> bytes = readRegularFile(themeFolder + u'/' + relative, kMaxIconBytes);
        if (!bytes)
            continue;
        const QString path = target + u'/' + relative;
        if (readRegularFile(path, kMaxIconBytes) == bytes)
            continue;
        ok = writeFileAtomically(path, *bytes, nullptr, readable) && ok;
    }
    return ok;
}

} // namespace velmora::AppIcon
