#include "support/TestNotificationServer.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <csignal>

namespace velmora::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

SessionBus::SessionBus()
{
    // The shell prints its process id and the bus address, then becomes the sleep that holds the bus open.
    process_.start(QStringLiteral("dbus-run-session"),
                   {QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                    QStringLiteral("echo $$; echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec sleep 120")});
    // On this early return address_ stays empty, which isRunning() reports as false.
    if (!process_.waitForStarted(5000))
        return;
    QByteArray out;
    // Waits up to about ten seconds for both lines, which may arrive in separate reads.
    for (int i = 0; i < 100 && out.count('\n') < 2; ++i) {
        process_.waitForReadyRead(100);
        out += process_.readAllStandardOutput();
    }
    const QList<QByteArray> lines = out.split('\n');
    if (lines.size() < 2)
        return;
    // exec keeps the process id, so the number the shell printed is that of the sleep.
    holder_ = lines.at(0).trimmed().toLongLong();
    address_ = QString::fromUtf8(lines.at(1).trimmed());
}

SessionBus::~SessionBus()
{
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    // Once the sleep ends, dbus-run-session has no command left to run and shuts the bus down. The
    // check matters because kill with 0 would signal the test's own process group.
    if (holder_ > 0)
        ::kill(static_cast<pid_t>(holder_), SIGTERM);
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

QDBusConnection SessionBus::connect(const QString& name) const
{
    const_cast<QStringList&>(names_).append(name);
    return QDBusConnection::connectToBus(address_, name);
}

TestNotificationServer::TestNotificationServer(const SessionBus& bus, QStringList capabilities, QObject* parent)
    : QObject(parent), connection_(bus.connect(QStringLiteral("test-notification-server"))),
      capabilities_(std::move(capabilities))
{
    serving_ = connection_.isConnected() && connection_.registerObject(kPath, this, QDBusConnection::ExportAllSlots)
               && connection_.registerService(kService);
}

TestNotificationServer::~TestNotificationServer()
{
    if (serving_) {
        connection_.unregisterService(kService);
        connection_.unregisterObject(kPath);
    }
}

void TestNotificationServer::invoke(uint id, const QString& action)
{
    // The interface has the same text as the service name, so kService serves for both.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    signal << id << action;
    connection_.send(signal);
}

void TestNotificationServer::close(uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    connection_.send(signal);
}

QStringList TestNotificationServer::GetCapabilities()
{
    return capabilities_;
}

uint TestNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expireTimeout)
{
    const uint id = replacesId != 0 ? replacesId : next_++;
    posted_.append({id, appName, replacesId, summary, body, actions, appIcon, hints, expireTimeout});
    emit notified();
    return id;
}

void TestNotificationServer::CloseNotification(uint) {}

} // namespace velmora::test
