#include "StaticFileServer.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using velmora::StaticFileServer;

namespace {

// An ASSERT in a helper returns only from the helper: if the open fails the test is marked failed,
// but the caller carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A status of 0 means that no usable answer came: no connection, no complete header block or no
// HTTP/1.1 status line.
struct Reply {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // lowercased names
    QByteArray body;
};

// One raw request to the loopback server, read until the server closes the connection.
Reply request(quint16 port, const QByteArray& raw)
{
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return reply;
    socket.write(raw);
    socket.waitForBytesWritten(5000);
    QByteArray bytes;
    // The wait fails when the server closes or stays silent for five seconds, and either ends the
    // loop; the read after it collects bytes that arrived together with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        bytes += socket.readAll();
    bytes += socket.readAll();
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return reply;
    // Splitting at the line feed leaves a carriage return on each line, which the trimming below
    // removes.
    const QList<QByteArray> lines = bytes.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    if (statusLine.size() >= 2 && statusLine.first() == "HTTP/1.1")
        reply.status = statusLine.at(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Only the first colon separates name from value, so a value may contain colons itself.
        // Lines without a name are skipped, and a repeated header keeps its last value.
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            reply.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // The body starts after the four bytes of the blank line and is not cut to Content-Length, so
    // surplus bytes show up in the comparisons.
    reply.body = bytes.mid(headEnd + 4);
    return reply;
}

// The target goes into the request line unescaped. "Connection: close" matters because request()
// reads until the server hangs up and would otherwise sit out its timeout.
Reply get(quint16 port, const QByteArray& target, const QByteArray& method = "GET")
{
    return request(port, method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// A folder "root" to serve and, beside it, a secret file that must never be served.
class StaticFileServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + QStringLiteral("/root");
        // This text is 13 bytes long, the number the Content-Length checks expect.
        writeFile(root + QStringLiteral("/catalog.json"), R"({"charms":[]})");
        // The first byte, 0x89, is not valid UTF-8 at the start of text, so a server that treated
        // files as text would damage the body.
        writeFile(root + QStringLiteral("/art/nazar.0123456789abcdef.png"), QByteArray("\x89PNG-bytes", 10));
        writeFile(root + QStringLiteral("/with space.txt"), "spaced");
        writeFile(tmp.path() + QStringLiteral("/secret.txt"), "secret");
        // Two of the links lead out of the root, to a file and to the parent folder, while
        // alias.json stays inside. Together they show that a link is judged by where it ends, not
        // refused for being a link.
        ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/secret.txt"), root + QStringLiteral("/escape.txt")));
        ASSERT_TRUE(QFile::link(tmp.path(), root + QStringLiteral("/up")));
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/catalog.json"), root + QStringLiteral("/alias.json")));
        // The temporary path may itself run through a symlink, so expected paths use the canonical
        // form. It is taken after the files are written because canonicalFilePath() is empty for a
        // folder that does not exist.
        canonicalRoot = QFileInfo(root).canonicalFilePath();
    }

    // Starts the real catalog host binary on a free loopback port.
    quint16 startHost()
    {
        const QString binary = qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/bin/velmora-catalog-host");
        host.start(binary, {QStringLiteral("--root"), root, QStringLiteral("--port"), QStringLiteral("0")});
        if (!host.waitForStarted(5000) || !host.waitForReadyRead(5000))
            return 0;
        const QString line = QString::fromUtf8(host.readLine());
        const auto match = QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/")).match(line);
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }

    void TearDown() override
    {
        // Waiting here ends the process before tmp is destroyed and deletes the folder it serves.
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(5000);
        }
    }

    QTemporaryDir tmp;
    QString root;
    QString canonicalRoot;
    QProcess host;
};

TEST_F(StaticFileServerTest, ResolvesTargetsInsideTheFolder)
{
    const struct {
        const char* target;
        const char* relative;
    } cases[] = {
        {"/catalog.json", "catalog.json"},
        {"/art/nazar.0123456789abcdef.png", "art/nazar.0123456789abcdef.png"},
        {"/catalog.json?v=2", "catalog.json"},
        {"/with%20space.txt", "with space.txt"},
        {"/missing/file.png", "missing/file.png"},
        {"/alias.json", "alias.json"},
    };
    // The query is dropped and percent escapes are decoded. A missing file still resolves, since
    // resolve() judges the place and not existence, and alias.json keeps the link's own path
    // instead of becoming catalog.json.
    for (const auto& c : cases) {
        const auto path = StaticFileServer::resolve(root, c.target);
        ASSERT_TRUE(path.has_value()) << c.target;
        EXPECT_EQ(*path, canonicalRoot + u'/' + QString::fromUtf8(c.relative)) << c.target;
    }
}

TEST_F(StaticFileServerTest, RefusesTargetsThatLeaveTheFolderOrAreMalformed)
{
    const char* cases[] = {
        "/../secret.txt",
        "/../x",
        "/art/../../secret.txt",
        "/%2e%2e/x",
        "/%2E%2E/secret.txt",
        "/.%2e/secret.txt",
        "/a/%2f..",
        "/a/..%2F..%2fsecret.txt",
        "/a%5c..%5csecret.txt",
        "/a\\..\\secret.txt",
        "/x%00.png",
        "//etc/passwd",
        "http://127.0.0.1/catalog.json",
        "catalog.json",
        "",
        "/a//b",
        "/./catalog.json",
        "/.hidden",
        "/escape.txt",
        "/up/secret.txt",
        "/%ff%fe",
    };
    for (const char* target : cases)
        EXPECT_FALSE(StaticFileServer::resolve(root, target).has_value()) << target;
}

TEST_F(StaticFileServerTest, ContentTypesFollowTheExtension)
{
    EXPECT_EQ(StaticFileServer::contentType(QStringLiteral("catalog.json")), "application/json");
    // Only the last suffix counts, so the hex part between the dots does not disturb the type.
    EXPECT_EQ(StaticFileServer::contentType(QStringLiteral("nazar.0123456789abcdef.png")), "image/png");
    EXPECT_EQ(StaticFileServer::contentType(QStringLiteral("chime.0123456789abcdef.wav")), "audio/wav");
    EXPECT_EQ(StaticFileServer::contentType(QStringLiteral("blob.bin")), "application/octet-stream");
}

TEST_F(StaticFileServerTest, ServesFilesWithLengthAndType)
{
    const quint16 port = startHost();
    ASSERT_NE(port, 0) << host.readAllStandardError().constData();

    const Reply catalog = get(port, "/catalog.json");
    EXPECT_EQ(catalog.status, 200);
    EXPECT_EQ(catalog.body, R"({"charms":[]})");
    EXPECT_EQ(catalog.headers.value("content-length"), "13");
    EXPECT_EQ(catalog.headers.value("content-type"), "application/json");

    const Reply art = get(port, "/art/nazar.0123456789abcdef.png");
    EXPECT_EQ(art.status, 200);
    EXPECT_EQ(art.body, QByteArray("\x89PNG-bytes", 10));
    EXPECT_EQ(art.headers.value("content-type"), "image/png");

    // HEAD must announce the same length as GET while sending no body.
    const Reply head = get(port, "/catalog.json", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers.value("content-length"), "13");
    EXPECT_TRUE(head.body.isEmpty());
}

TEST_F(StaticFileServerTest, AnswersMissingFilesFoldersAndOtherMethods)
{
    const quint16 port = startHost();
    ASSERT_NE(port, 0) << host.readAllStandardError().constData();

    // A folder is answered like a missing file: there is no listing and no redirect.
    EXPECT_EQ(get(port, "/art/missing.0123456789abcdef.png").status, 404);
    EXPECT_EQ(get(port, "/art").status, 404);
    const Reply post = get(port, "/catalog.json", "POST");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.headers.value("allow"), "GET, HEAD");
    EXPECT_EQ(get(port, "/catalog.json", "DELETE").status, 405);
    EXPECT_EQ(request(port, "GARBAGE\r\n\r\n").status, 400);
}

TEST_F(StaticFileServerTest, NeverServesAFileOutsideItsFolder)
{
    const quint16 port = startHost();
    ASSERT_NE(port, 0) << host.readAllStandardError().constData();

    for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/a/%2f..%2fsecret.txt", "//", "/escape.txt",
                               "/up/secret.txt", "http://127.0.0.1/../secret.txt"}) {
        const Reply reply = get(port, target);
        EXPECT_EQ(reply.status, 400) << target;
        EXPECT_FALSE(reply.body.contains("secret")) << target;
    }
    // An absolute file path is taken inside the folder, where there is no such file.
    const QByteArray absolute = QFile::encodeName(tmp.path() + QStringLiteral("/secret.txt"));
    const Reply reply = get(port, absolute);
    EXPECT_EQ(reply.status, 404);
    EXPECT_FALSE(reply.body.contains("secret"));
}

} // namespace
