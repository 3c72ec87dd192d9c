#include "models/AppModel.hpp"
#include "platform/AlertPresenter.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/LoginItem.hpp"
#include "platform/NotificationBus.hpp"
#include "services/CharmCatalog.hpp"
#include "services/GlobalHotKeyManager.hpp"
#include "support/XvfbFixture.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::xdotool;

namespace {

class NoLoginItem final : public LoginItem {
public:
    bool isEnabled() const override { return false; }
    bool setEnabled(bool, QString*) override { return true; }
};

class NoAlerts final : public AlertPresenter {
public:
    void showError(const QString&, const QString&) override {}
};

class GlobalHotKeyManagerX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QJsonObject charm{{"id", "nazar"},     {"name", "Nazar"},   {"origin", "o"},
                                {"story", "s"},      {"systemSymbol", "eye"}, {"ritualTitle", "Bless"},
                                {"collection", "World"}};
        QDir().mkpath(dir.filePath("res"));
        QFile f(dir.filePath("res/catalog.json"));
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(QJsonObject{{"collections", QJsonArray{QJsonArray{"World", "World"}}},
                                          {"charms", QJsonArray{charm}}})
                    .toJson());
        f.close();
        defaults = std::make_unique<DefaultsStore>(std::make_unique<MemoryDefaultsBackend>());
        CharmCatalog::Setup setup;
        setup.resourceFolder = dir.filePath("res");
        setup.applicationFolder = dir.filePath("app");
        setup.defaults = defaults.get();
        setup.server = QUrl("http://127.0.0.1:9/");
        setup.clock = Clock::system();
        setup.network = &network;
        catalog = CharmCatalog::create(setup);
        model = std::make_unique<AppModel>(*defaults, *catalog, login, alerts, bus);
        QObject::connect(&bus, &NotificationBus::posted, [this](Notification n) { posted << notificationName(n); });
    }

    // Presses a combination and lets the main loop run long enough for a post to arrive.
    QStringList press(const QString& combination)
    {
        posted.clear();
        EXPECT_TRUE(xdotool({"key", "--clearmodifiers", combination}));
        settle(300);
        return posted;
    }

    static void settle(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QTemporaryDir dir;
    QNetworkAccessManager network;
    NoLoginItem login;
    NoAlerts alerts;
    NotificationBus bus;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<CharmCatalog> catalog;
    std::unique_ptr<AppModel> model;
    QStringList posted;
};

} // namespace

TEST_F(GlobalHotKeyManagerX11Test, DefaultCombinationsPostTheirNotifications)
{
    GlobalHotKeyManager manager(*model, bus);
    ASSERT_TRUE(manager.toggleRegistered());
    ASSERT_TRUE(manager.ritualRegistered());
    EXPECT_EQ(press("ctrl+shift+d"), QStringList{"toggleCharmVisibility"});
    EXPECT_EQ(press("ctrl+shift+s"), QStringList{"performCharmRitual"});
    EXPECT_TRUE(press("ctrl+d").isEmpty());
    EXPECT_TRUE(press("d").isEmpty());
}

TEST_F(GlobalHotKeyManagerX11Test, NumLockDoesNotStopTheHotKeys)
{
    GlobalHotKeyManager manager(*model, bus);
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
    settle(100);
    const QStringList withNumLock = press("ctrl+shift+d");
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
    settle(100);
    EXPECT_EQ(withNumLock, QStringList{"toggleCharmVisibility"});
}

TEST_F(GlobalHotKeyManagerX11Test, ChangingTheModifierMovesBothHotKeys)
{
    GlobalHotKeyManager manager(*model, bus);
    model->setShortcutModifier(ShortcutModifier::option);
    settle(100); // re-registration runs after the assignment has returned
    EXPECT_TRUE(press("ctrl+shift+d").isEmpty());
    EXPECT_EQ(press("alt+d"), QStringList{"toggleCharmVisibility"});
    EXPECT_EQ(press("alt+s"), QStringList{"performCharmRitual"});
}

TEST_F(GlobalHotKeyManagerX11Test, NothingAfterTheManagerIsGone)
{
    {
        GlobalHotKeyManager manager(*model, bus);
    }
    EXPECT_TRUE(press("ctrl+shift+d").isEmpty());
    model->setShortcutModifier(ShortcutModifier::control);
    settle(100);
    EXPECT_TRUE(press("ctrl+d").isEmpty());
}

TEST_F(GlobalHotKeyManagerX11Test, AHeldKeyPostsOnce)
{
    GlobalHotKeyManager manager(*model, bus);
    posted.clear();
    ASSERT_TRUE(xdotool({"keydown", "ctrl+shift+d"}));
    settle(700); // longer than the autorepeat delay
    ASSERT_TRUE(xdotool({"keyup", "ctrl+shift+d"}));
    settle(200);
    EXPECT_EQ(posted, QStringList{"toggleCharmVisibility"});
}
