#include "services/UpdateService.hpp"

#include "platform/AppBundle.hpp"
#include "platform/DesktopNotifications.hpp"
#include "support/TestNotificationServer.hpp"
#include "support/UpdateFixture.hpp"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

// Feed, notification, click, download, checks, swap and the relaunch into the new version, with a real session
// bus and notification server, a loopback host and the app as a folder on disk. The "process that quits" is a
// stand-in the test ends, since the test itself goes on.
TEST(UpdateServiceEndToEnd, AClickOnTheNotificationInstallsAndRelaunchesTheNewVersion)
{
    velmora::test::SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    velmora::test::TestNotificationServer server(bus, {"actions", "body", "body-markup"});
    ASSERT_TRUE(server.isServing());
    velmora::DesktopNotifications notifications(bus.connect("velmora"));

    velmora::test::UpdateFixture f;
    QProcess running;
    running.start("sleep", {"60"});
    ASSERT_TRUE(running.waitForStarted());
    f.setup.relaunch = [&running](const QString& folder) {
        velmora::AppBundle::startAfterExit(running.processId(), folder);
        running.kill(); // the app quits
    };
    const QByteArray archive = f.packedApp("2.0");
    f.server.serve("/Velmora-2.0.tar.xz", archive);
    QJsonObject entry = f.entryFor(archive, "2.0", "Velmora-2.0.tar.xz");
    entry.insert("notes", "Charms & beads");
    f.serveFeed(entry);
    auto service = f.makeService(&notifications);

    service->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.posted().isEmpty(); }, 10'000));
    EXPECT_EQ(server.posted().at(0).summary, "Velmora 2.0 is ready");
    EXPECT_EQ(server.posted().at(0).body, "Charms &amp; beads");
    EXPECT_EQ(f.server.requests("/Velmora-2.0.tar.xz"), 0);

    server.invoke(server.posted().at(0).id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(f.marker); }, 20'000)) << "the new version started";
    QFile marker(f.marker);
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), "2.0 \n");
    EXPECT_EQ(velmora::appFolderVersion(f.appFolder), "2.0");
    EXPECT_TRUE(f.besideApp().isEmpty());
    EXPECT_TRUE(f.opened.isEmpty());
    EXPECT_FALSE(service->installing());
    running.waitForFinished();
}

// The application's own setup joins the session bus's notification server when it starts, not before.
TEST(UpdateServiceEndToEnd, StartingJoinsTheDesktopsNotificationServer)
{
    velmora::test::SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    velmora::test::TestNotificationServer server(bus, {"actions", "body"});
    ASSERT_TRUE(server.isServing());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());

    velmora::test::UpdateFixture f;
    f.setup.desktopNotifications = true;
    f.serveFeed({}, QJsonObject{{"id", "n1"}, {"title", "New charms"}, {"body", "Look"}});
    auto service = f.makeService(nullptr);
    EXPECT_TRUE(f.checkNow(*service) == false);
    QTest::qWait(200);
    EXPECT_TRUE(server.posted().isEmpty()) << "not started: nothing to post with";
    f.serveFeed({}, QJsonObject{{"id", "n2"}, {"title", "More charms"}, {"body", "Look"}});
    service->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.posted().isEmpty(); }, 10'000));
    EXPECT_EQ(server.posted().at(0).summary, "More charms");
}
