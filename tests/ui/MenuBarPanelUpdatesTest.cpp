#include "ui/MenuBarPanel.hpp"

#include "support/TestAppModel.hpp"
#include "support/TestViewServices.hpp"
#include "support/UpdateFixture.hpp"
#include "ui/PanelButton.hpp"
#include "ui/ToggleSwitch.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// The panel's update button follows an updater: hidden until a check finds a release, "Update to …" then,
// "Updating…" and disabled while the install runs, and a click starts the install.
TEST(MenuBarPanelUpdates, TheUpdateButtonFollowsTheUpdater)
{
    velmora::test::TestAppModel env;
    velmora::test::UpdateFixture f;
    auto service = f.makeService(nullptr);
    velmora::MenuBarPanel panel(env.model(), velmora::test::viewServices(), {});
    panel.followUpdates(*service);
    panel.show();
    velmora::PanelButton* button = panel.updateButton();
    EXPECT_FALSE(button->isVisible());

    const QByteArray archive = f.packedApp("2.0");
    f.server.serve("/Velmora.tar.xz", velmora::test::TestHttpServer::Response{200, archive, 300});
    f.serveFeed(f.entryFor(archive, "2.0"));
    ASSERT_TRUE(f.checkNow(*service));
    QCoreApplication::processEvents();
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->plainText(), "Update to 2.0");
    EXPECT_TRUE(button->isEnabled());

    QSignalSpy ended(service.get(), &velmora::UpdateService::installEnded);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(service->installing());
    QCoreApplication::processEvents();
    EXPECT_EQ(button->plainText(), "Updating…");
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(ended.wait(20'000));
    EXPECT_TRUE(ended.at(0).at(0).toBool()) << ended.at(0).at(1).toString().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(button->plainText(), "Update to 2.0") << "the release stays offered until the relaunch";
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(f.relaunched, QStringList{f.appFolder});
}

// A panel built with services of its own posts on that bus alone and follows that updater from the start.
TEST(MenuBarPanelUpdates, ThePanelUsesTheServicesItIsHanded)
{
    velmora::test::TestAppModel env;
    velmora::test::UpdateFixture f;
    auto service = f.makeService(nullptr);
    velmora::NotificationBus bus;
    QStringList own;
    QStringList process;
    QObject context;
    QObject::connect(&bus, &velmora::NotificationBus::posted, &context,
                     [&](velmora::Notification n) { own << velmora::notificationName(n); });
    QObject::connect(&velmora::NotificationBus::shared(), &velmora::NotificationBus::posted, &context,
                     [&](velmora::Notification n) { process << velmora::notificationName(n); });
    velmora::MenuBarPanel panel(env.model(), velmora::test::viewServices(bus, *service), {});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    QTest::mouseClick(panel.ritualButton(), Qt::LeftButton);
    QTest::mouseClick(panel.showSwitch(), Qt::LeftButton);
    EXPECT_EQ(own, (QStringList{"performCharmRitual", "toggleCharmVisibility"}));
    EXPECT_TRUE(process.isEmpty());

    const QByteArray archive = f.packedApp("2.0");
    f.server.serve("/Velmora.tar.xz", velmora::test::TestHttpServer::Response{200, archive, 300});
    f.serveFeed(f.entryFor(archive, "2.0"));
    ASSERT_TRUE(f.checkNow(*service));
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel.updateButton()->isVisible());
    EXPECT_EQ(panel.updateButton()->plainText(), "Update to 2.0");
}
