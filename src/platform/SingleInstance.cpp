#include "platform/SingleInstance.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace velmora {

namespace {

bool makeUserOnlyFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), lock_(folder_ + QStringLiteral("/instance.lock"))
{
    // Only a dead owner makes the lock stale, never its age: the first instance may run for weeks.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
    if (locked_)
        lock_.unlock();
}

QString SingleInstance::standardFolder()
{
    // Qt checks (or makes) the runtime folder as the user's own, mode 0700.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath() + QStringLiteral("/velmora-") + qEnvironmentVariable("USER", QStringLiteral("user"));
    return runtime + QStringLiteral("/velmora");
}

QString SingleInstance::socketPath() const
{
    return folder_ + QStringLiteral("/instance.socket");
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

bool SingleInstance::tryLock()
{
    if (locked_)
        return true;
    if (!makeUserOnlyFolder(folder_))
        return false;
    locked_ = lock_.tryLock(0);
    return locked_;
}

bool SingleInstance::listen()
{
    if (!locked_)
        return false;
    if (server_)
        return server_->isListening();
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(8);
    // We hold the lock, so a socket file left here belongs to an instance that is gone.
    QLocalServer::removeServer(socketPath());
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return server_->listen(socketPath());
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        socket->setProperty("velmoraBuffer", QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    QByteArray buffer = socket->property("velmoraBuffer").toByteArray();
    buffer += socket->read(maxMessageBytes + 1 - buffer.size());
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0 && buffer.size() <= maxMessageBytes) {
        socket->setProperty("velmoraBuffer", buffer);
        return;
    }
    // One message per connection; an overlong one is dropped whole.
    socket->setProperty("velmoraBuffer", QByteArray());
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->disconnectFromServer();
    if (end < 0)
        return;
    emit messageReceived(QString::fromUtf8(buffer.left(end)));
}

bool SingleInstance::send(const QString& message, int timeoutMs)
{
    QByteArray bytes = message.toUtf8();
    if (bytes.size() > maxMessageBytes || bytes.contains('\n'))
        return false;
    bytes += '\n';
    QElapsedTimer elapsed;
    elapsed.start();
    // The first instance may still be starting: it takes the lock before it listens.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write(bytes);
            if (!socket.waitForBytesWritten(2000))
                return false;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(2000);
            return true;
        }
        if (elapsed.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
}

} // namespace velmora
