/*
 * Answers whether animation should be cut down, asking an environment variable first and the
 * desktop's settings portal second. The environment is read anew on each call, while the portal's
 * answer is kept for the life of the process, so a desktop change made later shows only after a
 * restart. No bus, an error reply or a value of an unexpected type all lead to false, meaning
 * normal motion.
 */
#include "platform/ReduceMotion.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include <optional>

namespace velmora {

namespace {

// The portal answers a variant inside a variant (Read) or a plain one (ReadOne); unwrap either.
QVariant unwrap(QVariant v)
{
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

std::optional<QVariant> portalSetting(const QString& group, const QString& key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Settings"),
        QStringLiteral("Read"));
    call << group << key;
    // Blocks the caller for at most 500 ms; two lookups may follow each other.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply.arguments().constFirst());
}

bool readDesktopSetting()
{
    // The sense is inverted: enable-animations false gives true. A missing key or a value that is
    // no bool falls through to the KDE lookup.
    if (auto gnome = portalSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"));
        gnome && gnome->typeId() == QMetaType::Bool)
        return !gnome->toBool();
    if (auto kde = portalSetting(QStringLiteral("org.kde.kdeglobals.KDE"), QStringLiteral("AnimationDurationFactor"))) {
        bool ok = false;
        const double factor = kde->toDouble(&ok);
        // Only an exact zero counts; a factor of 0.5 gives false.
        return ok && factor == 0.0;
    }
    return false;
}

} // namespace

bool reduceMotionEnabled()
{
    const QByteArray forced = qgetenv("VELMORA_REDUCE_MOTION").trimmed().toLower();
    if (forced == "1" || forced == "true" || forced == "yes")
        return true;
    if (forced == "0" || forced == "false" || forced == "no")
        return false;
    static const bool desktop = readDesktopSetting();
    return desktop;
}

} // namespace velmora
