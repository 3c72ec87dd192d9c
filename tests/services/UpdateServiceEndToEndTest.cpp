#include "services/UpdateService.hpp"

#include "platform/AppBundle.hpp"
#include "platform/DesktopNotifications.hpp"
#include "support/FullDisk.hpp"
#include "support/TestNotificationServer.hpp"
#include "support/UpdateFixture.hpp"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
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
    QTest::qWait(200); // a span in which nothing may be posted
    EXPECT_TRUE(server.posted().isEmpty()) << "not started: nothing to post with";
    f.serveFeed({}, QJsonObject{{"id", "n2"}, {"title", "More charms"}, {"body", "Look"}});
    service->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.posted().isEmpty(); }, 10'000));
    EXPECT_EQ(server.posted().at(0).summary, "More charms");
}

// The release notification waits for the user. One that expired unseen stays clickable from the server's
// history and is offered again at the next launch; the version counts as announced once it was clicked or
// dismissed.
TEST(UpdateServiceEndToEnd, AReleaseNotificationIsAnnouncedUntilTheUserHasSeenIt)
{
    velmora::test::SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    velmora::test::TestNotificationServer server(bus, {"actions", "body", "persistence"});
    ASSERT_TRUE(server.isServing());
    velmora::DesktopNotifications notifications(bus.connect("velmora"));
    velmora::test::UpdateFixture f;
    const QByteArray archive = f.packedApp("2.0");
    f.server.serve("/Velmora.tar.xz", archive);
    f.serveFeed(f.entryFor(archive, "2.0"));
    auto releasePosts = [&] {
        QList<velmora::test::TestNotificationServer::Posted> found;
        for (const auto& p : server.posted())
            if (p.summary.startsWith("Velmora "))
                found.append(p);
        return found;
    };
    auto waitForPosts = [&](int count) {
        return QTest::qWaitFor([&] { return releasePosts().size() == count; }, 10'000);
    };
    // The server's signals arrive in order: once a later one has been handled, so has every earlier one.
    auto handled = [&] {
        QSignalSpy seen(&notifications, &velmora::Notifier::seen);
        const int before = server.posted().size();
        notifications.post("marker", "m", "m", {});
        if (!QTest::qWaitFor([&] { return server.posted().size() == before + 1; }, 5000))
            return false;
        server.close(server.posted().last().id, 2);
        return seen.wait(5000);
    };

    auto first = f.makeService(&notifications);
    ASSERT_TRUE(f.checkNow(*first));
    ASSERT_TRUE(waitForPosts(1));
    const velmora::test::TestNotificationServer::Posted shown = releasePosts().at(0);
    EXPECT_EQ(shown.expireTimeout, 0) << "resident: it never expires by itself";
    EXPECT_EQ(shown.appIcon, "velmora");
    EXPECT_EQ(shown.hints.value("desktop-entry").toString(), "velmora");
    server.close(shown.id, 1);
    ASSERT_TRUE(handled());
    EXPECT_FALSE(f.defaults.contains("notifiedVersion")) << "expired unseen";
    ASSERT_TRUE(f.checkNow(*first));
    EXPECT_EQ(releasePosts().size(), 1) << "still in the history: not posted twice by one run";

    // The next launch offers it again; a click from the history installs it and marks it.
    first.reset();
    auto second = f.makeService(&notifications);
    ASSERT_TRUE(f.checkNow(*second));
    ASSERT_TRUE(waitForPosts(2));
    const uint again = releasePosts().at(1).id;
    server.close(again, 1);
    QSignalSpy ended(second.get(), &velmora::UpdateService::installEnded);
    server.invoke(again);
    ASSERT_TRUE(ended.wait(20'000));
    EXPECT_TRUE(ended.at(0).at(0).toBool()) << ended.at(0).at(1).toString().toStdString();
    EXPECT_EQ(f.defaults.stringValue("notifiedVersion"), "2.0");

    // Dismissed is seen too: marked, nothing installed.
    velmora::test::UpdateFixture g;
    g.serveFeed(g.entryFor("bytes", "3.0"));
    auto third = g.makeService(&notifications);
    ASSERT_TRUE(g.checkNow(*third));
    ASSERT_TRUE(waitForPosts(3));
    server.close(releasePosts().at(2).id, 2);
    ASSERT_TRUE(handled());
    EXPECT_EQ(g.defaults.stringValue("notifiedVersion"), "3.0");
    EXPECT_EQ(g.server.requests("/Velmora.tar.xz"), 0);
}

// Whoever can change the unsigned feed but has no key can name any release: a click on its notification
// installs nothing, sends the user nowhere, and the notification it replaces tells the user so. Feed and release
// come over HTTPS from a host the test trusts, as from the real one.
TEST(UpdateServiceEndToEnd, AReleaseWithoutTheKeysSignatureOpensNothingAndSaysSo)
{
    velmora::test::SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    velmora::test::TestNotificationServer server(bus, {"actions", "body"});
    ASSERT_TRUE(server.isServing());
    velmora::DesktopNotifications notifications(bus.connect("velmora"));

    velmora::test::UpdateFixture f(velmora::test::UpdateFixture::Transport::https);
    ASSERT_TRUE(f.certificate->isValid());
    ASSERT_TRUE(f.localRoot().startsWith("https://localhost:"));
    const QByteArray archive = f.packedApp("9.9");
    const velmora::test::TestSigningKey theirs;
    f.server.serve("/Velmora.tar.xz", archive);
    QJsonObject entry = f.entryFor(archive, "9.9", "Velmora.tar.xz", &theirs);
    entry.insert("notes", "Get it now");
    f.serveFeed(entry);
    auto service = f.makeService(&notifications);
    velmora::test::LogLines log;

    service->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.posted().isEmpty(); }, 10'000));
    EXPECT_EQ(server.posted().at(0).summary, "Velmora 9.9 is ready");
    QSignalSpy ended(service.get(), &velmora::UpdateService::installEnded);
    server.invoke(server.posted().at(0).id);
    ASSERT_TRUE(ended.wait(20'000));
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    EXPECT_EQ(f.server.requests("/Velmora.tar.xz"), 1) << "fetched over TLS, then refused";
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.posted().size() == 2; }, 10'000));
    const auto& told = server.posted().at(1);
    EXPECT_EQ(told.summary, "Update not installed");
    EXPECT_EQ(told.body, "The update to 9.9 could not be verified and was not installed. Velmora stays as it is.");
    EXPECT_EQ(told.replaces, server.posted().at(0).id) << "it takes the offer's place";
    EXPECT_TRUE(f.opened.isEmpty()) << "the browser vouches for nothing refused";
    EXPECT_EQ(service->installProblem(), velmora::InstallProblem::notVerified);
    EXPECT_EQ(velmora::appFolderVersion(f.appFolder), "1.0");
    EXPECT_TRUE(f.relaunched.isEmpty());
    QStringList installLines;
    for (const QString& line : log.lines)
        if (line.contains("not installed"))
            installLines << line;
    EXPECT_EQ(installLines, QStringList{"velmora: update to 9.9 not installed: the signature is not valid"});

    // The next click is on the notice: it does nothing.
    const int requests = f.server.requests("/Velmora.tar.xz");
    server.invoke(told.id);
    QTest::qWait(300); // a span in which the click must start nothing
    EXPECT_EQ(f.server.requests("/Velmora.tar.xz"), requests);
    EXPECT_TRUE(f.opened.isEmpty());
}
