#include "platform/SingleInstance.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/XvfbFixture.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace velmora;
using velmora::test::EnvironmentValue;
using velmora::test::settle;
using velmora::test::waitUntil;

namespace {

// Each test gets a fresh temporary folder, so locks and sockets of one test are not seen by the
// next.
class SingleInstanceTest : public ::testing::Test {
protected:
    // Two levels deep and absent at first, so taking the lock has to create it. A test that makes
    // it beforehand must set mode 0700, or it is refused as open to others.
    QString folder() const { return dir.filePath("run/velmora"); }

    // Sends from another thread, as a second process would, while this thread's loop serves the first.
    bool sendAside(const QString& message, int timeoutMs = 3000)
    {
        // True only when the message arrived and was accepted; a refusal also counts as delivered,
        // so both fields are needed.
        const SingleInstance::Reply reply = replyAside(message, timeoutMs);
        return reply.delivered && reply.refusal.isEmpty();
    }

    // Needs another object to hold the lock already, since the later one expects to find it
    // running.
    SingleInstance::Reply replyAside(const QString& message, int timeoutMs = 3000)
    {
        SingleInstance later(folder());
        EXPECT_EQ(later.tryLock(), SingleInstance::Lock::running);
        // The worker uses `later` and `message` by reference. The result() call below blocks until
        // it has finished, so neither goes away under it, even if the wait gives up first.
        QFuture<SingleInstance::Reply> sent = QtConcurrent::run([&] { return later.send(message, timeoutMs); });
        // The wait outlasts the sender's own timeout by two seconds, 5000 ms for the default 3000,
        // so a send that times out is still seen to finish.
        waitUntil([&] { return sent.isFinished(); }, timeoutMs + 2000);
        return sent.result();
    }

    QTemporaryDir dir;
};

// A client that connects without Qt and without waiting, as a burst of other processes would: -1 when the
// socket's queue had no room.
int connectRaw(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server closed `fd` (end of file or reset), without blocking.
bool closedByPeer(int fd)
{
    char byte = 0;
    // Peeking leaves data in place for a later read. Zero means end of file; EAGAIN means the
    // connection is open with nothing to read, and another error, such as a reset, counts as
    // closed.
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

int openDescriptors()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

} // namespace

TEST_F(SingleInstanceTest, APrivateFolderIsTheUsersOwnAndClosedToOthers)
{
    // The folder does not exist yet: the check itself creates it, closed to group and others. Qt
    // keeps permissions in hex digits, hence the mask 0x0077 and not octal 077.
    const QString fresh = dir.filePath("fresh");
    EXPECT_EQ(SingleInstance::privateFolderError(fresh, ::getuid()), "");
    EXPECT_EQ(QFileInfo(fresh).permissions() & 0x0077, 0);

    const QString open = dir.filePath("open");
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    // The link leads to the folder that was just accepted, so its refusal shows that links are not
    // followed.
    const QString link = dir.filePath("link");
    QFile::link(fresh, link);
    const QString file = dir.filePath("file");
    QFile(file).open(QIODevice::WriteOnly);

    struct Case {
        QString path;
        uid_t owner;
        const char* says; // empty: accepted
    };
    // Asking for the next user id makes the own folder look foreign, which covers the ownership
    // check without root.
    const Case cases[] = {
        {fresh, ::getuid(), ""},
        {fresh, ::getuid() + 1, "belongs to another user"},
        {open, ::getuid(), "may be entered by other users (mode 0777)"},
        {link, ::getuid(), "is not a folder"},
        {file, ::getuid(), "is not a folder"},
    };
    for (const Case& c : cases) {
        const QString error = SingleInstance::privateFolderError(c.path, c.owner);
        if (*c.says == '\0')
            EXPECT_EQ(error, "") << c.path.toStdString();
        else
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.says)) && error.contains(c.path)) << error.toStdString();
    }
    // Refused folders are left as they are, never taken over.
    EXPECT_EQ(QFileInfo(open).permissions() & QFile::WriteOther, QFile::WriteOther);
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheFallbackIsPrivateOrRefused)
{
    const QByteArray tmpPath = QFile::encodeName(dir.path());
    EnvironmentValue tmp("TMPDIR", tmpPath.constData());
    const QString fallback = dir.filePath(QStringLiteral("velmora-%1").arg(::getuid()));
    const QString loose = dir.filePath("loose");
    QDir().mkpath(loose);
    ::chmod(QFile::encodeName(loose).constData(), 0755);
    const QByteArray loosePath = QFile::encodeName(loose);
    for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/run", loosePath.constData()}) {
        EnvironmentValue xdg("XDG_RUNTIME_DIR", runtime);
        const SingleInstance::Folder folder = SingleInstance::standardFolder();
        EXPECT_EQ(folder.path, fallback) << (runtime ? runtime : "(unset)");
        EXPECT_EQ(folder.error, "");
    }
    {
        const QString runtime = dir.filePath("run");
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        const QByteArray runtimePath = QFile::encodeName(runtime);
        EnvironmentValue xdg("XDG_RUNTIME_DIR", runtimePath.constData());
        EXPECT_EQ(SingleInstance::standardFolder().path, runtime + "/velmora");
    }

    // Another user (or a careless one) made the predictable folder first: refused, with the way out.
    EnvironmentValue xdg("XDG_RUNTIME_DIR", nullptr);
    ::chmod(QFile::encodeName(fallback).constData(), 0777);
    SingleInstance::Folder folder = SingleInstance::standardFolder();
    EXPECT_EQ(folder.path, "");
    EXPECT_TRUE(folder.error.contains(fallback) && folder.error.contains("XDG_RUNTIME_DIR"))
        << folder.error.toStdString();
    if (::getuid() == 0) {
        ::chmod(QFile::encodeName(fallback).constData(), 0700);
        ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
        folder = SingleInstance::standardFolder();
        EXPECT_EQ(folder.path, "");
        EXPECT_TRUE(folder.error.contains("belongs to another user")) << folder.error.toStdString();
    }
}

TEST_F(SingleInstanceTest, ALockThatCannotBeTakenIsAFailureNotARunningInstance)
{
    // Something in place of the lock file that no lock can be taken on.
    QDir().mkpath(folder() + "/instance.lock/inside");
    ::chmod(QFile::encodeName(folder()).constData(), 0700);
    // The folder is private and passes, so the failure comes from the directory that sits where
    // the lock file belongs.
    SingleInstance first(folder());
    EXPECT_EQ(first.tryLock(), SingleInstance::Lock::failed);
    EXPECT_TRUE(first.lockError().contains("instance.lock")) << first.lockError().toStdString();

    // A lock file of another user (root's, say) is no sign of an instance this user may talk to.
    if (::getuid() == 0) {
        const QString other = dir.filePath("other");
        {
            SingleInstance holder(other);
            ASSERT_EQ(holder.tryLock(), SingleInstance::Lock::taken);
            ASSERT_EQ(::chown(QFile::encodeName(other + "/instance.lock").constData(), 65534, 65534), 0);
            // The holder still has the lock here, yet the answer must be failed and not running:
            // the file's owner counts for more than the lock being held.
            SingleInstance later(other);
            EXPECT_EQ(later.tryLock(), SingleInstance::Lock::failed);
            EXPECT_TRUE(later.lockError().contains("not a file of this user")) << later.lockError().toStdString();
        }
    }

    // A folder that is not private is no place for a lock either.
    const QString open = dir.filePath("open");
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    SingleInstance second(open);
    EXPECT_EQ(second.tryLock(), SingleInstance::Lock::failed);
    EXPECT_TRUE(second.lockError().contains("other users")) << second.lockError().toStdString();
}

TEST_F(SingleInstanceTest, TheRunningInstanceAnswersAndARefusalIsReported)
{
    SingleInstance first(folder());
    ASSERT_EQ(first.tryLock(), SingleInstance::Lock::taken);
    first.setAnswer(
        [](const QString& m) { return m.startsWith("velmora:") ? QString() : QStringLiteral("no: %1").arg(m); });
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    const SingleInstance::Reply taken = replyAside(QStringLiteral("velmora://show"));
    EXPECT_TRUE(taken.delivered);
    EXPECT_EQ(taken.refusal, "");
    const SingleInstance::Reply refused = replyAside(QStringLiteral("http://example.org"));
    EXPECT_TRUE(refused.delivered);
    EXPECT_EQ(refused.refusal, "no: http://example.org");
    settle(50); // a span in which the refused message must not arrive
    // Only what the answer took is handed on.
    EXPECT_EQ(received, QStringList{"velmora://show"});
}

TEST_F(SingleInstanceTest, SilentConnectionsAreClosedAndAtMostAFewAreReadAtOnce)
{
    SingleInstance first(folder());
    ASSERT_EQ(first.tryLock(), SingleInstance::Lock::taken);
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    // Room for this process's own descriptors and a few more, far fewer than the silent clients below take:
    // a server that kept every one of them open would run out and stop listening.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    constexpr int silent = 150;
    rlimit tight = old;
    tight.rlim_cur = std::min<rlim_t>(old.rlim_max, openDescriptors() + silent + 60);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

    std::vector<int> fds;
    for (int i = 0; i < silent; ++i) {
        const int fd = connectRaw(first.socketPath());
        if (fd >= 0)
            fds.push_back(fd);
    }
    EXPECT_EQ(static_cast<int>(fds.size()), silent);
    QElapsedTimer clock;
    clock.start();
    int most = 0;
    waitUntil(
        [&] {
            most = std::max(most, first.openConnections());
            return closedByPeer(fds.front());
        },
        4000);
    const qint64 firstClosedAfter = clock.elapsed();
    EXPECT_TRUE(first.isListening());
    EXPECT_EQ(most, SingleInstance::maxConnections);
    EXPECT_TRUE(closedByPeer(fds.front()));
    EXPECT_GE(firstClosedAfter, SingleInstance::connectionDeadlineMs - 300);
    EXPECT_LE(firstClosedAfter, SingleInstance::connectionDeadlineMs + 1000);
    // The ones still queued were not read yet, so they are still open.
    EXPECT_FALSE(closedByPeer(fds.back()));

    for (const int fd : fds)
        ::close(fd);
    // Clients that left while queued are let go at once, not after their deadline.
    EXPECT_TRUE(waitUntil([&] { return first.openConnections() == 0; }, 1000));
    EXPECT_TRUE(sendAside(QStringLiteral("velmora://hide")));
    EXPECT_TRUE(waitUntil([&] { return received == QStringList{"velmora://hide"}; }));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
}

TEST_F(SingleInstanceTest, ABurstOfLaunchesAllHandTheirMessagesOver)
{
    SingleInstance first(folder());
    ASSERT_EQ(first.tryLock(), SingleInstance::Lock::taken);
    ASSERT_TRUE(first.listen());
    int received = 0;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString&) { ++received; });

    // All connect and write before the first is read, as 300 processes started at once do.
    constexpr int launches = 300;
    std::vector<int> fds;
    for (int i = 0; i < launches; ++i) {
        const int fd = connectRaw(first.socketPath());
        if (fd < 0)
            continue;
        fds.push_back(fd);
        EXPECT_EQ(::send(fd, "velmora://show\n", 15, MSG_NOSIGNAL), 15);
    }
    EXPECT_EQ(static_cast<int>(fds.size()), launches);
    std::vector<QByteArray> replies(fds.size());
    waitUntil(
        [&] {
            bool all = true;
            for (size_t i = 0; i < fds.size(); ++i) {
                char bytes[64];
                const ssize_t got = ::recv(fds[i], bytes, sizeof bytes, MSG_DONTWAIT);
                if (got > 0)
                    replies[i].append(bytes, got);
                all = all && replies[i].endsWith('\n');
            }
            return all;
        },
        8000);
    EXPECT_EQ(received, launches);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), QByteArray("ok\n")), launches);
    for (const int fd : fds)
        ::close(fd);
}

TEST_F(SingleInstanceTest, TheFirstTakesTheLockUntilItIsGone)
{
    {
        SingleInstance first(folder());
        ASSERT_EQ(first.tryLock(), SingleInstance::Lock::taken);
        // Both objects are in one process, so a lock that only told processes apart would let the
        // second through.
        SingleInstance second(folder());
        EXPECT_EQ(second.tryLock(), SingleInstance::Lock::running);
    }
    // The first was destroyed at the end of the block, and its lock went with it.
    SingleInstance next(folder());
    EXPECT_EQ(next.tryLock(), SingleInstance::Lock::taken);
}

TEST_F(SingleInstanceTest, LaterLaunchesHandTheirMessagesToTheFirst)
{
    SingleInstance first(folder());
    ASSERT_EQ(first.tryLock(), SingleInstance::Lock::taken);
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    EXPECT_TRUE(sendAside(QStringLiteral("velmora://hide")));
    // An empty message is valid and arrives as an empty string, as from a launch with nothing to
    // say.
    EXPECT_TRUE(sendAside(QString()));
    EXPECT_TRUE(sendAside(QStringLiteral("velmora:Ünïcode")));
    waitUntil([&] { return received.size() == 3; });
    EXPECT_EQ(received, (QStringList{"velmora://hide", "", QStringLiteral("velmora:Ünïcode")}));
}

TEST_F(SingleInstanceTest, OnlyTheUserMayEnterOrConnect)
{
    SingleInstance first(folder());
    ASSERT_EQ(first.tryLock(), SingleInstance::Lock::taken);
    ASSERT_TRUE(first.listen());
    const auto others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(folder()).permissions() & others, 0);
    ASSERT_TRUE(QFileInfo::exists(first.socketPath()));
    EXPECT_EQ(QFileInfo(first.socketPath()).permissions() & others, 0);
}

TEST_F(SingleInstanceTest, ASocketLeftByAGoneInstanceIsReplaced)
{
    QDir().mkpath(folder());
    ::chmod(QFile::encodeName(folder()).constData(), 0700);
    // A plain file stands in for the leftover socket, since anything at that path blocks a bind.
    // Holding the lock tells the new instance that no live one owns it.
    QFile stale(folder() + "/instance.socket");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(folder());
    ASSERT_EQ(first.tryLock(), SingleInstance::Lock::taken);
    EXPECT_TRUE(first.listen());
    QString received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& m) { received = m; });
    EXPECT_TRUE(sendAside(QStringLiteral("velmora://show")));
    EXPECT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
}

TEST_F(SingleInstanceTest, AnOverlongMessageIsDroppedAndTheNextStillArrives)
{
    SingleInstance first(folder());
    ASSERT_EQ(first.tryLock(), SingleInstance::Lock::taken);
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    QLocalSocket flood;
    flood.connectToServer(first.socketPath());
    ASSERT_TRUE(flood.waitForConnected(1000));
    // Too long by 500 bytes but properly ended, so only the length check keeps it from being
    // handed on.
    flood.write(QByteArray(SingleInstance::maxMessageBytes + 500, 'a') + "\n");
    flood.flush();
    EXPECT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }));

    SingleInstance later(folder());
    // One character over the limit, then a text with a newline inside, which the reader would
    // split into two messages. Neither may count as delivered.
    EXPECT_FALSE(later.send(QString(SingleInstance::maxMessageBytes + 1, QLatin1Char('b')), 200).delivered);
    EXPECT_FALSE(later.send(QStringLiteral("velmora://show\nvelmora://hide"), 200).delivered);
    EXPECT_TRUE(sendAside(QStringLiteral("velmora://show")));
    waitUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QStringList{"velmora://show"});
}

TEST_F(SingleInstanceTest, ALaterLaunchWaitsForTheFirstToListen)
{
    SingleInstance first(folder());
    ASSERT_EQ(first.tryLock(), SingleInstance::Lock::taken);
    QString received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& m) { received = m; });
    // The timer fires inside the wait of sendAside, about 400 ms after the loop starts, so the
    // sender has to keep trying within its 3000 ms.
    QTimer::singleShot(400, [&] { first.listen(); });
    EXPECT_TRUE(sendAside(QStringLiteral("velmora://bless")));
    EXPECT_TRUE(waitUntil([&] { return received == "velmora://bless"; }));
}

TEST_F(SingleInstanceTest, NobodyListeningIsAFailedSend)
{
    SingleInstance first(folder());
    ASSERT_EQ(first.tryLock(), SingleInstance::Lock::taken);
    // The lock is held but listen() is never called, so the sender must give up after 300 ms and
    // report failure.
    EXPECT_FALSE(sendAside(QStringLiteral("velmora://show"), 300));
}
