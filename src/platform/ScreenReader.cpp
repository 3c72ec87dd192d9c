#include "platform/ScreenReader.hpp"

#include "platform/EnvironmentFlag.hpp"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include <optional>

namespace velmora {

namespace {

// A short wait: the answer decides only how a click treats the keyboard focus.
constexpr int replyTimeoutMs = 250;

std::optional<bool> environmentOverride()
{
    return environmentFlag("VELMORA_SCREEN_READER");
}

} // namespace

bool screenReaderEnabled()
{
    if (const auto forced = environmentOverride())
        return *forced;
    // With neither variable there is nothing to locate a session bus by, so no connection is
    // tried.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return false;
    return screenReaderEnabled(QDBusConnection::sessionBus());
}

bool screenReaderEnabled(const QDBusConnection& bus)
{
    if (const auto forced = environmentOverride())
        return *forced;
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled");
    const QDBusMessage reply = bus.call(call, QDBus::Block, replyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    QVariant value = reply.arguments().constFirst();
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace velmora
