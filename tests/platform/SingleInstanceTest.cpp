#include "platform/SingleInstance.hpp"
#include "support/XvfbFixture.hpp"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::waitUntil;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QString folder() const { return dir.filePath("run/velmora"); }

    // Sends from another thread, as a second process would, while this thread's loop serves the first.
    bool sendAside(const QString& message, int timeoutMs = 3000)
    {
        SingleInstance later(folder());
        EXPECT_FALSE(later.tryLock());
        QFuture<bool> sent = QtConcurrent::run([&] { return later.send(message, timeoutMs); });
        waitUntil([&] { return sent.isFinished(); }, timeoutMs + 2000);
        return sent.result();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(SingleInstanceTest, TheFirstTakesTheLockUntilItIsGone)
{
    {
        SingleInstance first(folder());
        ASSERT_TRUE(first.tryLock());
        SingleInstance second(folder());
        EXPECT_FALSE(second.tryLock());
    }
    SingleInstance next(folder());
    EXPECT_TRUE(next.tryLock());
}

TEST_F(SingleInstanceTest, LaterLaunchesHandTheirMessagesToTheFirst)
{
    SingleInstance first(folder());
    ASSERT_TRUE(first.tryLock());
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    EXPECT_TRUE(sendAside(QStringLiteral("velmora://hide")));
    EXPECT_TRUE(sendAside(QString()));
    EXPECT_TRUE(sendAside(QStringLiteral("velmora:Ünïcode")));
    waitUntil([&] { return received.size() == 3; });
    EXPECT_EQ(received, (QStringList{"velmora://hide", "", QStringLiteral("velmora:Ünïcode")}));
}

TEST_F(SingleInstanceTest, OnlyTheUserMayEnterOrConnect)
{
    SingleInstance first(folder());
    ASSERT_TRUE(first.tryLock());
    ASSERT_TRUE(first.listen());
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(folder()).permissions() & others, 0);
    ASSERT_TRUE(QFileInfo::exists(first.socketPath()));
    EXPECT_EQ(QFileInfo(first.socketPath()).permissions() & others, 0);
}

TEST_F(SingleInstanceTest, ASocketLeftByAGoneInstanceIsReplaced)
{
    QDir().mkpath(folder());
    QFile stale(folder() + "/instance.socket");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(folder());
    ASSERT_TRUE(first.tryLock());
    EXPECT_TRUE(first.listen());
    QString received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& m) { received = m; });
    EXPECT_TRUE(sendAside(QStringLiteral("velmora://show")));
    EXPECT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
}

TEST_F(SingleInstanceTest, AnOverlongMessageIsDroppedAndTheNextStillArrives)
{
    SingleInstance first(folder());
    ASSERT_TRUE(first.tryLock());
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& m) { received << m; });

    QLocalSocket flood;
    flood.connectToServer(first.socketPath());
    ASSERT_TRUE(flood.waitForConnected(1000));
    flood.write(QByteArray(SingleInstance::maxMessageBytes + 500, 'a') + "\n");
    flood.flush();
    EXPECT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }));

    SingleInstance later(folder());
    EXPECT_FALSE(later.send(QString(SingleInstance::maxMessageBytes + 1, QLatin1Char('b')), 200));
    EXPECT_FALSE(later.send(QStringLiteral("velmora://show\nvelmora://hide"), 200));
    EXPECT_TRUE(sendAside(QStringLiteral("velmora://show")));
    waitUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QStringList{"velmora://show"});
}

TEST_F(SingleInstanceTest, ALaterLaunchWaitsForTheFirstToListen)
{
    SingleInstance first(folder());
    ASSERT_TRUE(first.tryLock());
    QString received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& m) { received = m; });
    QTimer::singleShot(400, [&] { first.listen(); });
    EXPECT_TRUE(sendAside(QStringLiteral("velmora://bless")));
    EXPECT_TRUE(waitUntil([&] { return received == "velmora://bless"; }));
}

TEST_F(SingleInstanceTest, NobodyListeningIsAFailedSend)
{
    SingleInstance first(folder());
    ASSERT_TRUE(first.tryLock());
    EXPECT_FALSE(sendAside(QStringLiteral("velmora://show"), 300));
}
