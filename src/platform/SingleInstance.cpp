#include "platform/SingleInstance.hpp"

#include "platform/SingleInstanceFrame.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr mode_t othersMask = S_IRWXG | S_IRWXO;

// Whether `path` is a folder of this user that nobody else may enter: what the runtime folder must be.
bool isPrivateFolder(const QString& path)
{
    struct stat info {};
    return !path.isEmpty() && QDir::isAbsolutePath(path) && ::lstat(QFile::encodeName(path).constData(), &info) == 0
           && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & othersMask) == 0;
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

SingleInstance::Folder SingleInstance::standardFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Without a usable runtime folder the name under the shared temporary folder is predictable, so it is
    // made by us or refused: another user who made it first must not receive our links.
    const QString path = isPrivateFolder(runtime)
                             ? runtime + QStringLiteral("/velmora")
                             : QDir::tempPath() + QStringLiteral("/velmora-") + QString::number(::getuid());
    const QString error = privateFolderError(path, ::getuid());
    if (!error.isEmpty())
        return {{}, error};
    return {path, {}};
}

QString SingleInstance::privateFolderError(const QString& path, uid_t owner)
{
    const QByteArray name = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return QStringLiteral("cannot make the folder %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return QStringLiteral("cannot read the folder %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    const QString remedy = QStringLiteral("remove it, or set XDG_RUNTIME_DIR to a folder only you can enter");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder; %2").arg(path, remedy);
    if (info.st_uid != owner)
        return QStringLiteral("%1 belongs to another user (uid %2); %3").arg(path).arg(info.st_uid).arg(remedy);
    if ((info.st_mode & othersMask) != 0)
        return QStringLiteral("%1 may be entered by other users (mode %2); %3")
            .arg(path)
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))
            .arg(remedy);
    return {};
}

QString SingleInstance::socketPath() const
{
    return folder_ + QStringLiteral("/instance.socket");
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

SingleInstance::Lock SingleInstance::tryLock()
{
    if (locked_)
        return Lock::taken;
    lockError_ = privateFolderError(folder_, ::getuid());
    if (!lockError_.isEmpty())
        return Lock::failed;
    locked_ = lock_.tryLock(0);
    if (locked_)
        return Lock::taken;
    // Only a lock file of ours that names a live process means an instance runs; anything else in its place
    // (a file we may not read, another user's, a folder) means nothing runs that we could talk to.
    struct stat info {};
    qint64 pid = 0;
    QString host;
    QString app;
    const bool ours = ::lstat(QFile::encodeName(lock_.fileName()).constData(), &info) == 0 && S_ISREG(info.st_mode)
                      && info.st_uid == ::getuid();
    if (lock_.error() == QLockFile::LockFailedError && ours && lock_.getLockInfo(&pid, &host, &app) && pid > 0)
        return Lock::running;
    const QString reason = !ours ? QStringLiteral("it is not a file of this user")
                           : lock_.error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                                         : QStringLiteral("it is not a lock file");
    lockError_ = QStringLiteral("cannot take the instance lock %1: %2; remove it if no Velmora runs")
                     .arg(lock_.fileName(), reason);
    return Lock::failed;
}

bool SingleInstance::listen()
{
    if (!locked_)
        return false;
    if (server_ && server_->isListening())
        return true;
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        // Qt takes connections off the queue only while fewer than this many wait for `accept`.
        server_->setMaxPendingConnections(maxConnections);
        server_->setListenBacklogSize(listenBacklog);
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    // We hold the lock, so a socket file left here belongs to an instance that is gone.
    QLocalServer::removeServer(socketPath());
    return server_->listen(socketPath());
}

void SingleInstance::accept()
{
    while (open_ < maxConnections) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!socket)
            break;
        ++open_;
        socket->setParent(this);
        socket->setProperty("velmoraBuffer", QByteArray());
        socket->setProperty("velmoraOpen", true);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { release(socket); });
        // Silence holds a slot and a file descriptor: a connection gets a little while, then it is closed.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] {
            socket->abort();
            release(socket);
        });
        deadline->start(connectionDeadlineMs);
        read(socket);
        // A client that went away while it waited in the queue never says so again.
        if (socket->state() == QLocalSocket::UnconnectedState)
            release(socket);
    }
}

void SingleInstance::release(QLocalSocket* socket)
{
    if (!socket->property("velmoraOpen").toBool())
        return;
    socket->setProperty("velmoraOpen", false);
    socket->deleteLater();
    --open_;
    // The server stops listening when it cannot take a connection (no file descriptor left): listen anew.
    if (server_ && !server_->isListening())
        listen();
    // A slot is free: take the next waiting connection.
    QTimer::singleShot(0, this, &SingleInstance::accept);
}

void SingleInstance::read(QLocalSocket* socket)
{
    QByteArray buffer = socket->property("velmoraBuffer").toByteArray();
    buffer += socket->read(maxMessageBytes + 1 - buffer.size());
    const SingleInstanceFrame frame = SingleInstanceFrame::decode(buffer, maxMessageBytes);
    if (frame.status == SingleInstanceFrame::Status::incomplete) {
        socket->setProperty("velmoraBuffer", buffer);
        return;
    }
    // One message per connection; an overlong or garbled one is dropped whole.
    socket->setProperty("velmoraBuffer", QByteArray());
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (frame.status != SingleInstanceFrame::Status::complete) {
        socket->abort();
        release(socket);
        return;
    }
    const QString refusal = answer_ ? answer_(frame.text) : QString();
    const QByteArray reply = refusal.isEmpty() ? SingleInstanceFrame::acceptedReply.toByteArray()
                                               : SingleInstanceFrame::refusedPrefix.toByteArray() + refusal.toUtf8();
    if (const auto line = SingleInstanceFrame::encode(QString::fromUtf8(reply.left(maxReplyBytes - 1)), maxReplyBytes))
        socket->write(*line);
    socket->disconnectFromServer();
    if (refusal.isEmpty())
        emit messageReceived(frame.text);
}

SingleInstance::Reply SingleInstance::send(const QString& message, int timeoutMs)
{
    const std::optional<QByteArray> bytes = SingleInstanceFrame::encode(message, maxMessageBytes);
    if (!bytes)
        return {};
    QElapsedTimer elapsed;
    elapsed.start();
    const auto left = [&] { return std::max(0, timeoutMs - static_cast<int>(elapsed.elapsed())); };
    // The first instance may still be starting: it takes the lock before it listens.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(std::min(500, std::max(1, left())))) {
            socket.write(*bytes);
            if (!socket.waitForBytesWritten(std::max(1, left())))
                return {};
            QByteArray answer;
            while (true) {
                const SingleInstanceFrame frame = SingleInstanceFrame::decode(answer, maxReplyBytes);
                if (frame.status == SingleInstanceFrame::Status::complete) {
                    if (frame.text.startsWith(QLatin1String(SingleInstanceFrame::refusedPrefix)))
                        return {true, frame.text.mid(SingleInstanceFrame::refusedPrefix.size())};
                    return {true, {}};
                }
                if (frame.status != SingleInstanceFrame::Status::incomplete)
                    return {};
                if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(std::max(1, left()))) {
                    answer += socket.read(maxReplyBytes + 1 - answer.size());
                    continue;
                }
                // Closed or silent without a whole answer: nothing says the message was taken.
                return {};
            }
        }
        if (left() <= 0)
            return {};
        QThread::msleep(50);
    }
}

} // namespace velmora
