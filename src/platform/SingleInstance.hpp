#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace velmora {

// One running instance per user. The first process takes a lock file and listens on a local socket beside it,
// both in a folder only the user can enter; a later launch finds the lock taken, hands its message (a URL,
// or nothing) to the running one, reads its one-line answer and exits. Messages are outside input: bounded in
// size, delivered as text, and a connection may stay open only briefly, a few at a time.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The folder for the lock and the socket, or why there is none.
    struct Folder {
        QString path;
        QString error;
    };

    enum class Lock {
        taken,   // this process is the first
        running, // another live process holds the lock
        failed,  // the lock could not be taken at all (see `lockError()`): nothing is known to run
    };

    // What a later launch learned from the running instance.
    struct Reply {
        bool delivered = false; // the running instance read the message
        QString refusal;        // its one-line reason when it refused the message; empty when it took it
    };

    // How the running instance answers a message: empty to take it (it is then emitted), else the refusal.
    using Answer = std::function<QString(const QString& message)>;

    // `folder` holds the lock and the socket; it is created with user-only access when missing.
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/velmora when that folder is usable (the user's own, mode 0700), else the private
    // folder velmora-<uid> in the temporary folder. Its owner and mode are checked: a folder that another
    // user made or can enter is refused with the reason, never used.
    static Folder standardFolder();
    // Makes `path` (mode 0700) when missing; the reason it cannot serve as a private folder of `owner`, or
    // empty when it can: a real folder (no link), owned by `owner`, that nobody else may enter.
    static QString privateFolderError(const QString& path, uid_t owner);

    // Takes the lock. Needs no application object.
    Lock tryLock();
    QString lockError() const { return lockError_; }
    // For the first process, once the application object exists: listen for later launches.
    bool listen();
    void setAnswer(Answer answer) { answer_ = std::move(answer); }
    // For a later launch: hand `message` to the running instance and read its answer, waiting up to
    // `timeoutMs` in all (the first instance may still be starting).
    Reply send(const QString& message, int timeoutMs = 5000);

    QString socketPath() const;
    bool isListening() const;
    // Connections being read now.
    int openConnections() const { return open_; }

    static constexpr int maxMessageBytes = 4096;
    static constexpr int maxReplyBytes = 1024;
    // A connection that has not sent its message by then is closed.
    static constexpr int connectionDeadlineMs = 2000;
    // At most this many connections are read at once; later ones wait in the socket's queue.
    static constexpr int maxConnections = 16;
    // Room in that queue for a burst of launches (a desktop opening many links at once).
    static constexpr int listenBacklog = 512;

signals:
    // A message from a later launch that the answer took; empty when it was started with no argument.
    void messageReceived(const QString& message);

private:
    void accept();
    void read(QLocalSocket* socket);
    // Ends the count of an accepted connection once, whichever way it ended.
    void release(QLocalSocket* socket);

    QString folder_;
    QLockFile lock_;
    QString lockError_;
    bool locked_ = false;
    QLocalServer* server_ = nullptr;
    Answer answer_;
    int open_ = 0;
};

} // namespace velmora
