#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace velmora {

// One running instance per user. The first process takes a lock file and listens on a local socket beside it,
// both in a folder only the user can enter; a later launch finds the lock taken, hands its message (a URL,
// or nothing) to the running one and exits. Messages are outside input: bounded in size, delivered as text.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` holds the lock and the socket; it is created with user-only access when missing.
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/velmora, or a user-only folder of Qt's choosing when that variable is unset.
    static QString standardFolder();

    // Takes the lock; true when this process is the first. Needs no application object.
    bool tryLock();
    // For the first process, once the application object exists: listen for later launches.
    bool listen();
    // For a later launch: hand `message` to the running instance, waiting up to `timeoutMs` for it to listen.
    bool send(const QString& message, int timeoutMs = 5000);

    QString socketPath() const;
    bool isListening() const;

    static constexpr int maxMessageBytes = 4096;

signals:
    // A message from a later launch; empty when it was started with no argument.
    void messageReceived(const QString& message);

private:
    void accept();
    void read(QLocalSocket* socket);

    QString folder_;
    QLockFile lock_;
    bool locked_ = false;
    QLocalServer* server_ = nullptr;
};

} // namespace velmora
