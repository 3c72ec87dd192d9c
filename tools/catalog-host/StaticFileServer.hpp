#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>

#include <optional>

class QTcpSocket;

namespace velmora {

// A static file server for the local catalog host: GET and HEAD of the files under one folder, on the loopback
// address only. Every request is answered once and the connection closed.
class StaticFileServer : public QTcpServer {
    Q_OBJECT
public:
    explicit StaticFileServer(QString root, QObject* parent = nullptr);

    // Listens on 127.0.0.1 only; port 0 picks a free port (see serverPort()).
    bool start(quint16 port);

    // The file under `root` that a request target names, or nothing when the target is malformed or tries to
    // leave the folder: "..", "." and empty segments, encoded dots, slashes, backslashes or NULs, targets that
    // do not start with a single "/", and files that resolve (through links) outside the folder. Existence of
    // the file is not checked beyond that.
    static std::optional<QString> resolve(const QString& root, const QByteArray& target);

    static QByteArray contentType(const QString& path);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void answer(QTcpSocket* socket, const QByteArray& head);

    QString root_;
};

} // namespace velmora
