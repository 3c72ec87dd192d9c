#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace velmora::test {

// A private session bus of its own (dbus-run-session), for as long as the object lives.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A new connection to this bus under a name of the caller's choosing.
    QDBusConnection connect(const QString& name) const;

private:
    QProcess process_;
    qint64 holder_ = 0; // the process that keeps the bus alive; the bus ends with it
    QString address_;
    QStringList names_;
};

// A small notification server (org.freedesktop.Notifications) on its own connection: it records each
// Notify and can click a notification by sending ActionInvoked.
class TestNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Posted {
        uint id;
        QString appName;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        QString appIcon;
        QVariantMap hints;
        int expireTimeout;
    };

    TestNotificationServer(const SessionBus& bus, QStringList capabilities, QObject* parent = nullptr);
    ~TestNotificationServer() override;
    bool isServing() const { return serving_; }

    const QList<Posted>& posted() const { return posted_; }
    // Sends ActionInvoked(id, action) from the server's connection.
    void invoke(uint id, const QString& action = QStringLiteral("default"));
    // Sends NotificationClosed(id, reason): 1 expired, 2 dismissed by the user.
    void close(uint id, uint reason);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);

signals:
    void notified();

private:
    QDBusConnection connection_;
    QStringList capabilities_;
    QList<Posted> posted_;
    uint next_ = 1;
    bool serving_ = false;
};

} // namespace velmora::test
