#include "models/AppModel.hpp"
#include "overlay/CharmInteractionView.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "platform/AlertPresenter.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/LoginItem.hpp"
#include "platform/NotificationBus.hpp"
#include "services/CharmCatalog.hpp"
#include "support/XvfbFixture.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class NoLoginItem final : public LoginItem {
public:
    bool isEnabled() const override { return false; }
    bool setEnabled(bool, QString*) override { return true; }
};

class QuietAlerts final : public AlertPresenter {
public:
    void showError(const QString&, const QString&) override {}
};

QJsonObject charm(const QString& id)
{
    return QJsonObject{{"id", id},         {"name", id},            {"origin", "o"},
                       {"story", "s"},     {"systemSymbol", "eye"}, {"ritualTitle", "Bless"},
                       {"collection", "World"}, {"assetName", id}};
}

// Opaque art: a ring at the top centre and a solid disc below it.
QImage discArt()
{
    QImage art(200, 200, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::transparent);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 160, 40), 6));
    p.drawEllipse(QPointF(100, 14), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 70, 200));
    p.drawEllipse(QPointF(100, 112), 84, 84);
    return art;
}

// A green window under the overlay that counts the presses it gets.
class Below : public QWidget {
public:
    Below() { setWindowFlags(Qt::Window | Qt::FramelessWindowHint); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 160, 0)); }
};

class OverlayControllerX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QJsonObject doc{
            {"collections", QJsonArray{QJsonArray{"World", "World"}}},
            {"charms", QJsonArray{charm("nazar"), charm("daruma")}},
            {"cords", QJsonArray{QJsonObject{{"id", "jadeBeads"}, {"name", "Jade"}, {"bead", 8}, {"gap", 3},
                                             {"thread", "#224422"}, {"fallback", "#33aa55"}}}}};
        QDir().mkpath(dir.filePath("res/Charms"));
        ASSERT_TRUE(discArt().save(dir.filePath("res/Charms/nazar.png")));
        ASSERT_TRUE(discArt().save(dir.filePath("res/Charms/daruma.png")));
        QFile f(dir.filePath("res/catalog.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(doc).toJson());
        f.close();
        defaults = std::make_unique<DefaultsStore>(std::make_unique<MemoryDefaultsBackend>(QJsonObject{}));
        CharmCatalog::Setup setup;
        setup.resourceFolder = dir.filePath("res");
        setup.applicationFolder = dir.filePath("app");
        setup.defaults = defaults.get();
        setup.server = QUrl("http://127.0.0.1:9/");
        setup.clock = Clock::system();
        setup.network = &network;
        catalog = CharmCatalog::create(setup);
        ASSERT_TRUE(catalog);
        model = std::make_unique<AppModel>(*defaults, *catalog, login, alerts, bus);

        below.setGeometry(0, 0, 1280, 800);
        below.show();
        ASSERT_TRUE(waitUntil([&] { return below.windowHandle() && below.windowHandle()->isExposed(); }));
        xdotool({"mousemove", "300", "650"});
    }

    OverlayController& start()
    {
        OverlayController::Setup setup;
        setup.bus = &bus;
        setup.reduceMotion = [] { return false; };
        setup.playSound = [this](const QString& name) { sounds << name; };
        setup.playRitualSound = [this](const CharmID& id) { sounds << "ritual:" + id.rawValue; };
        controller = std::make_unique<OverlayController>(*model, std::move(setup));
        return *controller;
    }

    bool settle(int timeoutMs = 20000)
    {
        return waitUntil([&] { return !controller->isAnimating(); }, timeoutMs);
    }

    QPoint charmCentre() const
    {
        const Vec2 c = controller->canvas().physics().c;
        return controller->screenGeometry().topLeft() + QPoint(qRound(c.x), qRound(c.y));
    }

    QTemporaryDir dir;
    QNetworkAccessManager network;
    NotificationBus bus;
    NoLoginItem login;
    QuietAlerts alerts;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<CharmCatalog> catalog;
    std::unique_ptr<AppModel> model;
    Below below;
    QStringList sounds;
    std::unique_ptr<OverlayController> controller;
};

bool isBackground(QRgb p)
{
    return qGreen(p) > 120 && qRed(p) < 40 && qBlue(p) < 40;
}

} // namespace

TEST_F(OverlayControllerX11Test, CharmHangsBelowTheAnchorBesideTheTopRightCorner)
{
    OverlayController& c = start();
    EXPECT_TRUE(model->charmVisible());
    EXPECT_TRUE(c.isAnimating()); // the drop-in
    ASSERT_TRUE(settle());
    const CharmPhysics& physics = c.canvas().physics();
    EXPECT_DOUBLE_EQ(physics.anchor.x, 1280 - 150);
    EXPECT_DOUBLE_EQ(physics.anchor.y, -2);
    EXPECT_NEAR(physics.c.x, 1130, 1.0);
    EXPECT_GT(physics.c.y, 40);

    const QImage screen = grabScreen();
    // The charm's pixels stand under the hang point; far to the left the window below shows through.
    EXPECT_FALSE(isBackground(screen.pixel(charmCentre()))) << std::hex << screen.pixel(charmCentre());
    EXPECT_TRUE(isBackground(screen.pixel(300, 300))) << std::hex << screen.pixel(300, 300);
    // The panel around the charm lies on the screen, at the charm.
    EXPECT_TRUE(c.interactionWindow()->geometry().contains(charmCentre()));
    EXPECT_FALSE(c.takesClicks());
}

TEST_F(OverlayControllerX11Test, ClickFarFromTheCharmReachesTheWindowBelow)
{
    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(clickAt(QPoint(300, 300)));
    EXPECT_TRUE(waitUntil([&] { return below.presses == 1; }));
    // Under the overlay panel, beside the charm but not on it: still the window below.
    const QPoint beside = charmCentre() + QPoint(-150, 0);
    ASSERT_TRUE(clickAt(beside));
    EXPECT_TRUE(waitUntil([&] { return below.presses == 2; }));
}

TEST_F(OverlayControllerX11Test, DragMovesTheCharmAndReleaseLetsItSwingBack)
{
    OverlayController& c = start();
    ASSERT_TRUE(settle());
    const QPoint centre = charmCentre();
    const double restX = c.canvas().physics().c.x;
    ASSERT_TRUE(xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    ASSERT_TRUE(waitUntil([&] { return c.canvas().physics().isDragging; }));
    EXPECT_EQ(below.presses, 0);
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(xdotool({"mousemove", QString::number(centre.x() - 25 * i), QString::number(centre.y() + 5 * i)}));
        waitUntil([] { return false; }, 30);
    }
    EXPECT_TRUE(waitUntil([&] { return c.canvas().physics().c.x < restX - 100; }));
    EXPECT_TRUE(c.takesClicks()); // during a drag even where the charm is not
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(waitUntil([&] { return !c.canvas().physics().isDragging; }));
    // It swings: back past its rest point, then comes to rest under the hang point.
    EXPECT_TRUE(waitUntil([&] { return c.canvas().physics().c.x > restX; }, 5000));
    ASSERT_TRUE(settle());
    EXPECT_NEAR(c.canvas().physics().c.x, restX, 2.0);
    EXPECT_EQ(below.presses, 0);
}

TEST_F(OverlayControllerX11Test, DoubleClickChangesThePictureOverTheNextSecond)
{
    OverlayController& c = start();
    ASSERT_TRUE(settle());
    const QPoint centre = charmCentre();
    const QRect area(centre - QPoint(150, 150), QSize(300, 300));
    const QImage before = grabScreen().copy(area);
    ASSERT_TRUE(clickAt(centre, 2));
    ASSERT_TRUE(waitUntil([&] { return sounds.contains("ritual:nazar"); }));
    EXPECT_LT(c.canvas().physics().ritualElapsed, 1.0);
    bool changed = false;
    waitUntil([&] {
        changed = grabScreen().copy(area) != before;
        return changed;
    }, 1000);
    EXPECT_TRUE(changed);
    EXPECT_EQ(below.presses, 0);
}

TEST_F(OverlayControllerX11Test, AfterSettlingNothingRunsForTenSeconds)
{
    OverlayController& c = start();
    ASSERT_TRUE(settle());
    const quint64 frames = c.frameCount();
    const quint64 reads = c.pointerReads();
    ASSERT_TRUE(waitUntil([] { return false; }, 10000) == false);
    EXPECT_FALSE(c.isAnimating());
    EXPECT_EQ(c.frameCount(), frames);
    EXPECT_EQ(c.pointerReads(), reads);
}

TEST_F(OverlayControllerX11Test, HideDuringADragEndsIt)
{
    OverlayController& c = start();
    ASSERT_TRUE(settle());
    const QPoint centre = charmCentre();
    ASSERT_TRUE(xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    ASSERT_TRUE(waitUntil([&] { return c.canvas().physics().isDragging; }));
    c.hide();
    EXPECT_FALSE(c.isAnimating());
    EXPECT_FALSE(c.canvas().physics().isDragging);
    EXPECT_FALSE(model->charmVisible());
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(xdotool({"mousemove", "300", "300"}));
    c.show(false);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(c.isSliding());
    EXPECT_FALSE(c.takesClicks());
    ASSERT_TRUE(clickAt(QPoint(300, 300)));
    EXPECT_TRUE(waitUntil([&] { return below.presses == 1; }));
}

TEST_F(OverlayControllerX11Test, ScreenChangeMovesThePanelAndWakesTheLoop)
{
    OverlayController& c = start();
    ASSERT_TRUE(settle());
    model->setAnchorBesideClock(false);
    model->setAnchorFraction(0.3);
    c.screenConfigurationDidChange(); // what a changed screen set-up calls
    EXPECT_TRUE(c.isAnimating());
    EXPECT_DOUBLE_EQ(c.canvas().physics().anchor.x, 1280 * 0.3);
    EXPECT_TRUE(c.interactionWindow()->geometry().contains(charmCentre()));
    ASSERT_TRUE(settle());
}
