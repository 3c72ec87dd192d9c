#include "platform/DesktopNotifications.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace velmora {

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kCallTimeoutMs = 5'000;
} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : Notifier(parent), bus_(std::move(bus))
{
    if (!bus_.isConnected())
        return;
    // Naming the service makes the bus deliver these signals only from the name's current owner.
    bus_.connect(service, path, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus_.connect(service, path, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

void DesktopNotifications::post(const QString& identifier, const QString& title, const QString& body,
                                const QVariantMap& info, bool resident)
{
    if (!bus_.isConnected()) {
        emit notShown(identifier);
        return;
    }
    // Asked every time: the server may have changed. No answer means no server, and nothing is posted.
    const QDBusMessage capabilities =
        QDBusMessage::createMethodCall(service, path, kInterface, QStringLiteral("GetCapabilities"));
    auto* asked = new QDBusPendingCallWatcher(bus_.asyncCall(capabilities, kCallTimeoutMs), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [=, this] {
        asked->deleteLater();
        const QDBusPendingReply<QStringList> caps = *asked;
        if (caps.isError()) {
            emit notShown(identifier);
            return;
        }
        const bool markup = caps.value().contains(QStringLiteral("body-markup"));
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, kInterface, QStringLiteral("Notify"));
        const uint replaces = byIdentifier_.value(identifier, 0);
        // The desktop entry lets servers find the app's icon and name; a resident notification never expires
        // (timeout 0), so it waits for the user.
        const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("velmora")}};
        call << QStringLiteral("Velmora") << replaces << QStringLiteral("velmora") << title
             << (markup ? body.toHtmlEscaped() : body) << QStringList{QStringLiteral("default"), QStringLiteral("Open")}
             << hints << (resident ? 0 : -1);
        auto* sent = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
        connect(sent, &QDBusPendingCallWatcher::finished, this, [=, this] {
            sent->deleteLater();
            const QDBusPendingReply<uint> reply = *sent;
            if (reply.isError()) {
                emit notShown(identifier);
                return;
            }
            const uint id = reply.value();
            if (replaces != 0 && replaces != id)
                posted_.remove(replaces);
            posted_.insert(id, {identifier, info});
            byIdentifier_.insert(identifier, id);
            emit posted(identifier, id);
        });
    });
}

void DesktopNotifications::actionInvoked(uint id, const QString& action)
{
    // Only the click on one of our own notifications counts.
    if (action != u"default" || !posted_.contains(id))
        return;
    const Shown shown = posted_.value(id);
    emit clicked(shown.info);
    emit seen(shown.identifier);
}

void DesktopNotifications::notificationClosed(uint id, uint reason)
{
    // Expired (1): off the screen, yet in the server's history, from where a click still comes.
    constexpr uint expired = 1;
    if (reason == expired || !posted_.contains(id))
        return;
    const Shown shown = posted_.take(id);
    if (byIdentifier_.value(shown.identifier) == id)
        byIdentifier_.remove(shown.identifier);
    emit seen(shown.identifier);
}

} // namespace velmora
