#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <utility>

class QTcpSocket;

namespace velmora::test {

// A self-signed certificate for "localhost" and 127.0.0.1, made fresh by openssl, that the process trusts while
// the object lives: every request made meanwhile accepts it, as it accepts a public host's.
class TrustedCertificate {
public:
    TrustedCertificate();
    ~TrustedCertificate();
    TrustedCertificate(const TrustedCertificate&) = delete;
    TrustedCertificate& operator=(const TrustedCertificate&) = delete;

    bool isValid() const { return !certificate.isNull() && !key.isNull(); }
    QSslCertificate certificate;
    QSslKey key;

private:
    QSslConfiguration saved_;
};

// A small HTTP/1.1 server on 127.0.0.1 for tests: answers GETs from a table of paths (anything else is a 404),
// closes each connection after its answer and counts the requests per path. Given a certificate, it speaks
// HTTPS only.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        // The common answers by position; the rest by member.
        Response(int status = 200, QByteArray body = {}, int delayMs = 0, bool stall = false)
            : status(status), body(std::move(body)), delayMs(delayMs), stall(stall)
        {}
        int status = 200;
        QByteArray body;
        int delayMs = 0;           // wait this long before answering
        bool stall = false;        // send the headers and half the body, then nothing more
        QByteArray headers;        // extra header lines, each ending in "\r\n" (a redirect's Location)
        qint64 contentLength = -1; // the length announced: -1 the body's own, -2 none (the body ends at close)
        qint64 endlessBytes = 0;   // after the body, up to this many more bytes, written as the peer takes them
        int trickleMs = 0;         // the body one byte per this many milliseconds
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    // HTTPS with `tls`; plain HTTP when it is null.
    explicit TestHttpServer(const TrustedCertificate* tls, QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool isListening() const { return server_->isListening(); }
    // The host goes down: nothing listens on the port until resume(), so connections are refused.
    void stop();
    // Listens again on the same port; false when the port was taken meanwhile.
    bool resume();
    // http://127.0.0.1:<port>/ (https:// with a certificate)
    QUrl root() const;

    void serve(const QString& path, Response response);
    void serve(const QString& path, const QByteArray& body) { serve(path, Response{200, body}); }
    void forget(const QString& path) { routes_.remove(path); }

    int requests(const QString& path) const { return counts_.value(path); }
    int totalRequests() const { return requested_.size(); }
    // Bytes of all answers that the peers took so far (counted by the socket layer).
    qint64 bytesTaken() const { return taken_; }
    // Every request path in arrival order.
    const QStringList& requestedPaths() const { return requested_; }

private:
    void accept();
    void readRequest(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);
    void feed(QTcpSocket* socket, const Response& response, qint64 sent);

    void listen();

    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    quint16 port_ = 0;
    QHash<QString, Response> routes_;
    QHash<QString, int> counts_;
    QStringList requested_;
    qint64 taken_ = 0;
};

} // namespace velmora::test
