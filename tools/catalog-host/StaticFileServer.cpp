#include "StaticFileServer.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace velmora {

namespace {

constexpr qsizetype kMaxHeadBytes = 8 * 1024;
// 256 MiB. answer() reads a file into memory whole, so this also bounds the size of one response
// body.
constexpr qint64 kMaxFileBytes = 256 * 1024 * 1024;
// Counted from accepting the connection to the end of the request head; arriving data does not
// restart it.
constexpr int kRequestTimeoutMs = 10'000;

// Builds the head alone. `extra` goes in verbatim between two header lines, so it must be empty or
// whole lines that each end in CRLF.
QByteArray response(int status, const QByteArray& reason, const QByteArray& type, qint64 length,
                    const QByteArray& extra = {})
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: " + type + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Cache-Control: no-cache\r\n";
    head += extra;
    head += "Connection: close\r\n\r\n";
    return head;
}

// For HEAD the body is left out, but Content-Length still gives the size it would have had: "404
// Not Found\n" counts as 14.
void sendError(QTcpSocket* socket, int status, const QByteArray& reason, bool withBody, const QByteArray& extra = {})
{
    const QByteArray body = QByteArray::number(status) + ' ' + reason + '\n';
    socket->write(response(status, reason, "text/plain; charset=utf-8", body.size(), extra));
    if (withBody)
        socket->write(body);
}

} // namespace

StaticFileServer::StaticFileServer(QString root, QObject* parent) : QTcpServer(parent), root_(std::move(root)) {}

bool StaticFileServer::start(quint16 port)
{
    return listen(QHostAddress::LocalHost, port);
}

std::optional<QString> StaticFileServer::resolve(const QString& root, const QByteArray& target)
{
    QByteArray path = target;
    // The query and the fragment play no part in finding the file: "/catalog.json?v=2#top" becomes
    // "/catalog.json".
    const qsizetype end = path.indexOf('?');
    if (end >= 0)
        path.truncate(end);
    const qsizetype fragment = path.indexOf('#');
    if (fragment >= 0)
        path.truncate(fragment);
    // Origin form only: one leading "/", no "//host" or "scheme://" forms.
    if (!path.startsWith('/') || path.startsWith("//"))
        return std::nullopt;
    // Checked before decoding, because afterwards an encoded slash looks like a real separator.
    // Lowering the case makes one spelling cover both "%2E" and "%2e".
    const QByteArray lowered = path.toLower();
    for (const char* encoded : {"%2e", "%2f", "%5c", "%00"})
        if (lowered.contains(encoded))
            return std::nullopt;
    const QByteArray decoded = QByteArray::fromPercentEncoding(path);
    if (decoded.contains('\\') || decoded.contains('\0'))
        return std::nullopt;
    // fromUtf8() replaces invalid bytes with U+FFFD, so a lone "%ff" comes back as three other
    // bytes and the comparison fails.
    const QString text = QString::fromUtf8(decoded);
    if (text.toUtf8() != decoded) // not valid UTF-8
        return std::nullopt;

    // "/art/a.png" gives "art" and "a.png". "/" and a trailing slash give an empty segment and are
    // refused, as are names that start with a dot.
    const QStringList segments = text.mid(1).split(u'/');
    for (const QString& segment : segments)
        if (segment.isEmpty() || segment == u"." || segment == u".." || segment.startsWith(u'.'))
            return std::nullopt;

    // Links in the root's own path are resolved here, so the prefix test below compares two
    // canonical paths. The result is empty when the root does not exist.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return std::nullopt;
    const QString candidate = canonicalRoot + u'/' + segments.join(u'/');
    const QFileInfo info(candidate);
    if (info.exists()) {
        // A link may point anywhere: only what ends up inside the root is served.
        const QString real = info.canonicalFilePath();
        // The added slash keeps a sibling out: "/srv/cat" alone would also match "/srv/catalog/x".
        if (!real.startsWith(canonicalRoot + u'/'))
            return std::nullopt;
    }
    // A missing file still yields its path, which lets answer() reply 404 instead of 400.
    return candidate;
}

QByteArray StaticFileServer::contentType(const QString& path)
{
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("wav"), "audio/wav"},
        {QStringLiteral("caf"), "audio/x-caf"},
        {QStringLiteral("m4a"), "audio/mp4"},
        {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("ogg"), "audio/ogg"},
        {QStringLiteral("txt"), "text/plain; charset=utf-8"},
    };
    return types.value(QFileInfo(path).suffix().toLower(), "application/octet-stream");
}

void StaticFileServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        socket->deleteLater();
        return;
    }
    auto buffer = std::make_shared<QByteArray>();
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    timer->start(kRequestTimeoutMs);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, timer] {
        // The stopped timer doubles as the "answered" flag, so later bytes on the connection
        // cannot start a second response.
        if (!timer->isActive())
            return; // already answered
        buffer->append(socket->readAll());
        // The whole buffer is searched again because the blank line may be split across two reads.
        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0 && buffer->size() <= kMaxHeadBytes)
            return;
        timer->stop();
        // One read can bring in an oversized head together with its blank line, so the limit is
        // tested here as well.
        if (headEnd < 0 || headEnd > kMaxHeadBytes)
            sendError(socket, 431, "Request Header Fields Too Large", true);
        else
            answer(socket, buffer->left(headEnd));
        // Pending response bytes are still sent before the socket closes; abort() would drop them.
        socket->disconnectFromHost();
    });
}

void StaticFileServer::answer(QTcpSocket* socket, const QByteArray& head)
{
    const QByteArray requestLine = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/1.")) {
        sendError(socket, 400, "Bad Request", true);
        return;
    }
    const QByteArray& method = parts.at(0);
    const bool isHead = method == "HEAD";
    if (method != "GET" && !isHead) {
        sendError(socket, 405, "Method Not Allowed", true, "Allow: GET, HEAD\r\n");
        return;
    }
    const auto path = resolve(root_, parts.at(1));
    if (!path) {
        sendError(socket, 400, "Bad Request", !isHead);
        return;
    }
    const QFileInfo info(*path);
    if (!info.isFile()) {
        sendError(socket, 404, "Not Found", !isHead);
        return;
    }
    QFile file(*path);
    if (info.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) {
        sendError(socket, 500, "Internal Server Error", !isHead);
        return;
    }
    const QByteArray body = file.readAll();
    // The length comes from the bytes read, not from the earlier size(), so header and body agree.
    // HEAD reads the file too and reports the same length.
    socket->write(response(200, "OK", contentType(*path), body.size()));
    if (!isHead)
        socket->write(body);
}

} // namespace velmora
