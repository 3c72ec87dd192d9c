#include "platform/DesktopNotifications.hpp"

#include "support/TestNotificationServer.hpp"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using velmora::DesktopNotifications;
using velmora::test::SessionBus;
using velmora::test::TestNotificationServer;

namespace {

// Keeps the event loop running while it polls, which the bus replies and signals need to arrive.
// Gives false when the time is up.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}

} // namespace

TEST(DesktopNotifications, PostsReplacesAndReportsClicksOfItsOwnNotifications)
{
    SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    TestNotificationServer server(bus, {"actions", "body"});
    ASSERT_TRUE(server.isServing());
    DesktopNotifications notifications(bus.connect("client"));
    QSignalSpy posted(&notifications, &DesktopNotifications::posted);
    QSignalSpy clicked(&notifications, &DesktopNotifications::clicked);

    notifications.post("update", "Velmora 2.0 is ready", "Fish & <b>chips</b>", {{"update", true}});
    ASSERT_TRUE(waitFor([&] { return posted.size() == 1; }));
    ASSERT_EQ(server.posted().size(), 1);
    const TestNotificationServer::Posted first = server.posted().at(0);
    EXPECT_EQ(first.appName, "Velmora");
    EXPECT_EQ(first.summary, "Velmora 2.0 is ready");
    EXPECT_EQ(first.body, "Fish & <b>chips</b>") << "no markup: shown as it stands";
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_TRUE(first.actions.contains("default"));

    // The same identifier replaces the notification; another one stands beside it.
    notifications.post("update", "Velmora 2.1 is ready", "b", {{"update", true}});
    notifications.post("n1", "News", "n", {{"url", "https://velmora.app/n1"}});
    ASSERT_TRUE(waitFor([&] { return posted.size() == 3; }));
    EXPECT_EQ(server.posted().at(1).replaces, first.id);
    EXPECT_EQ(server.posted().at(2).replaces, 0u);
    const uint news = server.posted().at(2).id;

    // Another action, an id that is not ours, and a stranger's signal are no clicks.
    server.invoke(news, "other");
    server.invoke(9999);
    QDBusConnection stranger = bus.connect("stranger");
    QDBusMessage forged =
        QDBusMessage::createSignal(DesktopNotifications::path, DesktopNotifications::service, "ActionInvoked");
    forged << news << QStringLiteral("default");
    stranger.send(forged);
    server.invoke(news);
    ASSERT_TRUE(waitFor([&] { return clicked.size() >= 1; }));
    QTest::qWait(200); // a span in which the forged signal must not count as a second click
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toMap().value("url"), "https://velmora.app/n1");
}

TEST(DesktopNotifications, EscapesBodiesForServersWithMarkupAndPostsNothingWithoutAServer)
{
    SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    {
        DesktopNotifications lonely(bus.connect("lonely"));
        QSignalSpy posted(&lonely, &DesktopNotifications::posted);
        QSignalSpy notShown(&lonely, &DesktopNotifications::notShown);
        lonely.post("update", "t", "b", {});
        ASSERT_TRUE(notShown.wait(5000)) << "the poster learns it could not be shown";
        EXPECT_EQ(notShown.at(0).at(0).toString(), "update");
        EXPECT_EQ(posted.size(), 0);
    }
    TestNotificationServer server(bus, {"actions", "body", "body-markup"});
    ASSERT_TRUE(server.isServing());
    DesktopNotifications notifications(bus.connect("client"));
    QSignalSpy posted(&notifications, &DesktopNotifications::posted);
    notifications.post("n", "Fish & chips", "Fish & <b>chips</b>", {});
    ASSERT_TRUE(waitFor([&] { return posted.size() == 1; }));
    EXPECT_EQ(server.posted().at(0).body, "Fish &amp; &lt;b&gt;chips&lt;/b&gt;");
    EXPECT_EQ(server.posted().at(0).summary, "Fish & chips") << "summaries are never markup";
}
