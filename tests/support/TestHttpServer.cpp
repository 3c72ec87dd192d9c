#include "support/TestHttpServer.hpp"

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace velmora::test {

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

TrustedCertificate::TrustedCertificate() : saved_(QSslConfiguration::defaultConfiguration())
{
    QTemporaryDir folder;
    const QString keyFile = folder.filePath("key.pem");
    const QString certificateFile = folder.filePath("certificate.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", keyFile, "-out", certificateFile, "-days", "1", "-subj", "/CN=localhost",
                              "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    if (!openssl.waitForFinished(30'000) || openssl.exitCode() != 0)
        return;
    QFile k(keyFile);
    QFile c(certificateFile);
    if (!k.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly))
        return;
    key = QSslKey(k.readAll(), QSsl::Ec);
    certificate = QSslCertificate(c.readAll());
    QSslConfiguration trusting = saved_;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

TrustedCertificate::~TrustedCertificate()
{
    QSslConfiguration::setDefaultConfiguration(saved_);
}

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), server_(std::make_unique<QTcpServer>())
{
    listen();
}

TestHttpServer::TestHttpServer(const TrustedCertificate* tls, QObject* parent) : QObject(parent), tls_(tls)
{
    if (!tls) {
        server_ = std::make_unique<QTcpServer>();
        listen();
        return;
    }
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(tls->certificate);
    configuration.setPrivateKey(tls->key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(configuration);
    server_ = std::move(server);
    listen();
}

void TestHttpServer::listen()
{
    // A TLS server hands a connection over once its handshake is done.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::accept);
    server_->listen(QHostAddress::LocalHost, 0);
    port_ = server_->serverPort();
}

TestHttpServer::~TestHttpServer()
{
    server_->close();
}

QUrl TestHttpServer::root() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(tls_ ? "https" : "http").arg(port_));
}

void TestHttpServer::stop()
{
    server_->close();
}

bool TestHttpServer::resume()
{
    return server_->isListening() || server_->listen(QHostAddress::LocalHost, port_);
}

void TestHttpServer::serve(const QString& path, Response response)
{
    routes_.insert(path, std::move(response));
}

void TestHttpServer::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::readRequest(QTcpSocket* socket)
{
    // A request may arrive in pieces: after "GET /a HT" there is no blank line yet, so the bytes
    // stay on the socket for the next call.
    QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", buffer);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0 || socket->property("answered").toBool())
        return;
    // Further bytes on this connection must not be counted or answered as a second request.
    socket->setProperty("answered", true);

    // "GET /a HTTP/1.1" splits into three parts, with the path at index 1. A query string stays
    // part of the path, so a route must include it.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    requested_.append(path);
    counts_[path] += 1;

    // Copied when the request arrives: a later serve() or forget() does not change an answer
    // already waiting for its delay.
    const Response response = routes_.value(path, Response{404, "not here"});
    if (response.delayMs <= 0) {
        answer(socket, response);
        return;
    }
    // The peer may hang up during the delay and the socket be deleted; the guard is then null and
    // nothing is sent.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(response.delayMs, this, [this, guarded, response] {
        if (guarded)
            answer(guarded, response);
    });
}

void TestHttpServer::answer(QTcpSocket* socket, const Response& response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    if (response.contentLength != -2)
        head += "Content-Length: "
                + QByteArray::number(response.contentLength >= 0 ? response.contentLength : response.body.size())
                + "\r\n";
    head += response.headers;
    head += "Connection: close\r\n\r\n";
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { taken_ += n; });
    if (response.trickleMs > 0 || response.endlessBytes > 0) {
        socket->write(head);
        feed(socket, response, 0);
        return;
    }
    if (response.stall) {
        socket->write(head + response.body.left(response.body.size() / 2));
        socket->flush();
        return;
    }
    socket->write(head + response.body);
    socket->disconnectFromHost();
}

void TestHttpServer::feed(QTcpSocket* socket, const Response& response, qint64 sent)
{
    QPointer<QTcpSocket> guarded(socket);
    if (response.trickleMs > 0) {
        if (sent >= response.body.size()) {
            socket->disconnectFromHost();
            return;
        }
        // A 3-byte body is written at sent 0, 1 and 2; the call with sent 3 closes the connection.
        socket->write(response.body.mid(sent, 1));
        QTimer::singleShot(response.trickleMs, this, [this, guarded, response, sent] {
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                feed(guarded, response, sent + 1);
        });
        return;
    }
    // Endless: the body, then zeros in blocks, each written once the one before has left.
    socket->write(response.body);
    // Shared because the lambda is copied into the connection and also called directly; both
    // copies must draw on one remaining count.
    auto left = std::make_shared<qint64>(response.endlessBytes);
    auto more = [guarded, left] {
        // bytesWritten can report part of a block. Waiting for an empty buffer keeps at most one
        // block queued, however slowly the peer reads.
        if (!guarded || guarded->bytesToWrite() > 0)
            return;
        if (*left <= 0) {
            guarded->disconnectFromHost();
            return;
        }
        // 600 KiB go out as blocks of 256, 256 and 88 KiB.
        const qint64 block = std::min<qint64>(*left, 256 * 1024);
        *left -= block;
        guarded->write(QByteArray(qsizetype(block), '\0'));
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

} // namespace velmora::test
