#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace velmora {

// Posts user notifications and reports clicks on them. `info` travels with a notification and comes back
// with its click.
class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A later post under the same identifier replaces the earlier notification. A resident one stays until
    // the user clicks or dismisses it.
    virtual void post(const QString& identifier, const QString& title, const QString& body, const QVariantMap& info,
                      bool resident = false) = 0;

signals:
    void clicked(const QVariantMap& info);
    // The user has seen the notification: clicked it or dismissed it (one that merely expired is not seen).
    void seen(const QString& identifier);
    // It could not be shown at all (no server, or the server refused it).
    void notShown(const QString& identifier);
};

// Notifications through the desktop's notification server (org.freedesktop.Notifications on the session
// bus); a click is its "default" action. Without a server nothing is posted. Bodies are escaped for servers
// that read markup in them, so they always show as plain text. The icon is the theme's "velmora". A
// notification that expired stays clickable: servers keep it in their history and report its click later.
class DesktopNotifications final : public Notifier {
    Q_OBJECT
public:
    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void post(const QString& identifier, const QString& title, const QString& body, const QVariantMap& info,
              bool resident = false) override;

    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

signals:
    // The server took a notification under this id.
    void posted(const QString& identifier, uint id);

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    struct Shown {
        QString identifier;
        QVariantMap info;
    };
    QHash<uint, Shown> posted_;         // server id → what it was, until clicked or dismissed
    QHash<QString, uint> byIdentifier_; // our identifier → server id, for replacing
};

} // namespace velmora
