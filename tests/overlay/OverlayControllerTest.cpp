#include "models/AppModel.hpp"
#include "overlay/CharmInteractionView.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "overlay/OverlayPlacement.hpp"
#include "platform/OverlayDesktop.hpp"
#include "services/PhotoStore.hpp"
#include "support/OverlayScene.hpp"
#include "support/XvfbFixture.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using namespace velmora::test;

namespace {

// A canvas with real physics whose charm is a disc of 0.4 x size round the mass point; it records what the
// controller asks of it.
class FakeCanvas final : public OverlayCanvas {
public:
    QWidget* widget() override { return &widget_; }
    CharmPhysics& physics() override { return physics_; }
    bool touches(QPointF p, double margin) const override
    {
        return std::hypot(p.x() - physics_.c.x, p.y() - physics_.c.y) <= 0.4 * physics_.size + margin;
    }
    QRegion touchRegion(const QRect&, double) const override { return {}; }
    void setSolid(bool, std::function<void(const QRect&, const QRegion&)>) override {}
    const CharmDefinition& charm() const override { return charm_; }
    void setCharm(const CharmDefinition& charm) override { charm_ = charm; }
    void setLook(const StudioSettings&, const std::optional<QImage>& p, qint64 cycle, qint64 eyes,
                 const QString&) override
    {
        photo = p;
        colorCycle = cycle;
        darumaEyes = eyes;
    }
    void setColorCycle(qint64 value) override { colorCycle = value; }
    void setDarumaEyes(qint64 value) override { darumaEyes = value; }
    bool waitingForArt() const override { return false; }
    std::pair<bool, bool> effectsRitual() override
    {
        ++rituals;
        return answer;
    }
    void stepEffects(double, bool) override {}
    void resetEffectsTick() override { ++tickResets; }
    bool showActive() const override { return false; }
    double showRoom() const override { return 0; }
    bool ambienceAnimates() const override { return false; }
    void setVisibleArea(const QRectF& area) override { visibleArea = area; }

    std::pair<bool, bool> answer{false, false};
    QRectF visibleArea;
    std::optional<QImage> photo;
    qint64 colorCycle = -1;
    qint64 darumaEyes = -1;
    int rituals = 0;
    int tickResets = 0;

private:
    QWidget widget_;
    CharmPhysics physics_;
    CharmDefinition charm_;
};

// Frames come only when the test hands them out.
struct ManualTicker final : FrameTicker {
    void stop() override {}
};

class OverlayControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(scene.build(&error)) << qPrintable(error);
        model = &scene.model();
    }

    OverlayController& start()
    {
        auto setup = scene.setup(&sounds);
        auto fake = std::make_unique<FakeCanvas>();
        canvas = fake.get();
        setup.canvas = std::move(fake);
        setup.reduceMotion = [this] { return reduceMotion; };
        setup.pointer = [this] { return pointer; };
        setup.ticker = [this](double, std::function<void(double)> tick) {
            this->tick = std::move(tick);
            return std::make_unique<ManualTicker>();
        };
        controller = std::make_unique<OverlayController>(*model, std::move(setup));
        return *controller;
    }

    // Runs frames 1/120 s apart until the loop stops.
    void runToRest(int limit = 20000)
    {
        for (int i = 0; i < limit && controller->isAnimating(); ++i) {
            now += 1.0 / 120;
            controller->frameTick(now);
        }
    }

    QPointF globalOf(Vec2 p) const { return controller->screenGeometry().topLeft() + QPointF(p.x, p.y); }

    OverlayScene scene;
    AppModel* model = nullptr;
    QStringList sounds;
    FakeCanvas* canvas = nullptr;
    bool reduceMotion = false;
    QPointF pointer{5, 590};
    std::function<void(double)> tick;
    double now = 1000;
    std::unique_ptr<OverlayController> controller;
};

} // namespace

TEST_F(OverlayControllerTest, RitualOutcomesOfTheEffects)
{
    struct Case {
        bool own, push;
        bool physicsRitual, sound;
    };
    for (const Case& k : {Case{true, true, true, false}, Case{true, false, false, false},
                          Case{false, false, true, true}}) {
        start();
        runToRest();
        sounds.clear();
        canvas->answer = {k.own, k.push};
        canvas->physics().ritualElapsed = 100;
        controller->performRitual();
        EXPECT_EQ(canvas->rituals, 1);
        EXPECT_EQ(canvas->physics().ritualElapsed == 0, k.physicsRitual) << k.own << k.push;
        EXPECT_EQ(sounds.contains("ritual:nazar"), k.sound) << k.own << k.push;
        EXPECT_TRUE(controller->isAnimating());
    }
}

// The effects keep their flights inside the part of the charm's screen that panels leave free.
TEST_F(OverlayControllerTest, TheEffectsFlyInsideTheScreensFreeArea)
{
    start();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(canvas->visibleArea, placement::visibleArea(screen->availableGeometry(), screen->geometry()));
    EXPECT_EQ(canvas->visibleArea.size(), QSizeF(controller->screenGeometry().size()));
}

TEST(OverlayPlacementAreaTest, TheFreeAreaInCanvasPoints)
{
    const QRect screen(1920, 0, 1280, 1024);
    EXPECT_EQ(placement::visibleArea(QRect(1920, 30, 1280, 994), screen), QRectF(0, 30, 1280, 994));
    // A work area over both screens counts only on this one; one that misses it leaves the whole screen.
    EXPECT_EQ(placement::visibleArea(QRect(0, 24, 3200, 1000), screen), QRectF(0, 24, 1280, 1000));
    EXPECT_EQ(placement::visibleArea(QRect(0, 0, 1920, 1080), screen), QRectF(0, 0, 1280, 1024));
}

TEST_F(OverlayControllerTest, ReduceMotionSkipsTheEffectsAndSettlesAtOnce)
{
    reduceMotion = true;
    start();
    canvas->answer = {true, false};
    controller->performRitual();
    EXPECT_EQ(canvas->rituals, 0);
    EXPECT_TRUE(sounds.contains("ritual:nazar"));
    EXPECT_TRUE(canvas->physics().isAsleep);

    // A nudge and a charm change settle too, and the change drops nothing in and makes no sound.
    controller->interactionView()->onNudge(QPointF(380, 0));
    EXPECT_TRUE(canvas->physics().isAsleep);
    sounds.clear();
    model->setSelectedCharm(CharmID(QStringLiteral("daruma")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(sounds.contains("Tink"));
}

TEST_F(OverlayControllerTest, DarumaEyesAndColourCycleAdvanceWithEachRitual)
{
    model->setSelectedCharm(CharmID(QStringLiteral("daruma")));
    start();
    for (qint64 expected : {1, 2, 0, 1}) {
        controller->performRitual();
        EXPECT_EQ(model->darumaEyes(), expected);
        EXPECT_EQ(canvas->darumaEyes, expected);
    }
    model->setSelectedCharm(CharmID(QStringLiteral("drishtiBommai")));
    model->setColorCycle(5);
    for (qint64 expected : {6, 0, 1}) {
        controller->performRitual();
        EXPECT_EQ(model->colorCycle(), expected);
        EXPECT_EQ(canvas->colorCycle, expected);
    }
}

TEST_F(OverlayControllerTest, ChangingTheCharmTinksAndDropsIn)
{
    start();
    runToRest();
    sounds.clear();
    model->setSelectedCharm(CharmID(QStringLiteral("daruma")));
    QCoreApplication::processEvents();
    EXPECT_EQ(sounds, QStringList{"Tink"});
    EXPECT_FALSE(canvas->physics().isAsleep); // falling in again
    EXPECT_TRUE(controller->isAnimating());
    EXPECT_EQ(canvas->charm().id.rawValue, "daruma");
}

TEST_F(OverlayControllerTest, SlidingTheHangPointStoresItsFractionAndKeepsTheOpenHand)
{
    OverlayController& c = start();
    runToRest();
    CharmInteractionView* view = c.interactionView();
    const auto rope = canvas->physics().ropePoints();
    ASSERT_GE(rope.size(), 2u);
    const Vec2 onCord = rope[1];
    view->onMouseDown(globalOf(onCord), 1.0);
    EXPECT_TRUE(c.isSliding());
    EXPECT_EQ(view->cursor().shape(), Qt::SizeHorCursor);
    const double width = c.screenGeometry().width();
    view->onMouseDragged(globalOf(Vec2{width * 0.25, onCord.y}), 1.1);
    runToRest(60);
    view->onMouseUp(1.2);
    EXPECT_FALSE(c.isSliding());
    EXPECT_FALSE(model->anchorBesideClock());
    EXPECT_NEAR(model->anchorFraction(), 0.25, 1e-9);
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
    runToRest();
    EXPECT_NEAR(canvas->physics().anchor.x, width * 0.25, 0.5);
}

TEST_F(OverlayControllerTest, AQuickShortPressPokesAndAnythingElseDoesNot)
{
    struct Case {
        double held;
        double moved;
        bool pokes;
    };
    for (const Case& k : {Case{0.1, 0, true}, Case{0.25, 5, true}, Case{0.27, 0, false}, Case{0.1, 7, false}}) {
        start();
        runToRest();
        const Vec2 m = canvas->physics().c;
        const QPointF at = globalOf(m);
        controller->interactionView()->onMouseDown(at, 10.0);
        EXPECT_TRUE(canvas->physics().isDragging);
        pointer = at + QPointF(k.moved, 0);
        const double before = canvas->physics().pc.y;
        controller->interactionView()->onMouseUp(10.0 + k.held);
        // A poke pushes the charm down at once through its last position.
        EXPECT_EQ(std::abs(canvas->physics().pc.y - before - 1.0 / 6.0) < 1e-9, k.pokes)
            << k.held << " s, " << k.moved << " px";
    }
}

TEST_F(OverlayControllerTest, NudgeKicksTheCharm)
{
    start();
    runToRest();
    const double x = canvas->physics().c.x;
    controller->interactionView()->onNudge(QPointF(CharmInteractionView::nudgeSpeed, 0));
    EXPECT_TRUE(controller->isAnimating());
    for (int i = 0; i < 10; ++i)
        controller->frameTick(now += 1.0 / 120);
    EXPECT_GT(canvas->physics().c.x, x + 1);
}

TEST_F(OverlayControllerTest, TheTipShowsOnceWhollyOnTheScreen)
{
    OverlayController& c = start();
    ASSERT_TRUE(waitUntil([&] { return c.tip() != nullptr; }, 4000));
    const QRect screen = c.screenGeometry();
    EXPECT_TRUE(screen.contains(c.tip()->geometry())) << c.tip()->x() << "," << c.tip()->y();
    EXPECT_EQ(c.tip()->font().pixelSize(), 13);
    EXPECT_TRUE(model->defaults().boolValue(QStringLiteral("shownCharmTip")).value_or(false));
    controller.reset();
    OverlayController& again = start();
    settle(2000);
    EXPECT_EQ(again.tip(), nullptr);
}

TEST_F(OverlayControllerTest, WindowLevelFollowsTheSetting)
{
    OverlayController& c = start();
    EXPECT_EQ(c.windowStack().level(), WindowLevel::aboveWindows);
    model->setBehindWindows(true);
    scene.bus().windowLevelPreferenceDidChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(c.windowStack().level(), WindowLevel::behindWindows);
    model->setBehindWindows(false);
    c.updateWindowLevel();
    EXPECT_EQ(c.windowStack().level(), WindowLevel::aboveWindows);
}

TEST_F(OverlayControllerTest, TheCharmsAreaHoldsItsCordAndPendantWhileShown)
{
    OverlayController& c = start();
    runToRest();
    const CharmPhysics& p = canvas->physics();
    std::optional<QRect> area = c.charmArea();
    ASSERT_TRUE(area);
    // From the top edge at the hang point down past the pendant, and the pendant's width around it.
    const QPointF top = globalOf({p.anchor.x, 0});
    const QPointF bottom = globalOf({p.c.x, p.c.y + 0.5 * p.size});
    for (const QPointF point : {top, bottom, globalOf({p.c.x - 0.5 * p.size, p.c.y}), globalOf({p.c.x + 0.5 * p.size, p.c.y})})
        EXPECT_TRUE(area->contains(point.toPoint())) << point.x() << "," << point.y();
    EXPECT_LT(area->width(), 2 * p.size);
    EXPECT_FALSE(area->contains(globalOf({p.anchor.x + 1.5 * p.size, p.c.y}).toPoint()));
    // Swung out and up, the charm's area holds where it is and where it comes to rest.
    const Vec2 rest = p.c;
    canvas->physics().c = {p.anchor.x + 2 * p.size, p.anchor.y + 40};
    area = c.charmArea();
    ASSERT_TRUE(area);
    EXPECT_TRUE(area->contains(globalOf(p.c).toPoint()));
    EXPECT_TRUE(area->contains(globalOf({rest.x, rest.y + 0.5 * p.size}).toPoint()));
    c.hide();
    EXPECT_FALSE(c.charmArea());
}

TEST_F(OverlayControllerTest, HidingResetsTheEffectsTick)
{
    OverlayController& c = start();
    const int before = canvas->tickResets;
    c.hide();
    EXPECT_EQ(canvas->tickResets, before + 1);
    EXPECT_FALSE(c.isAnimating());
}

TEST_F(OverlayControllerTest, ThePhotoCharmShowsTheUsersPhoto)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PhotoStore::setFolder(folder.path());
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(250, 120, 10));
    const QString file = folder.filePath("picture.png");
    ASSERT_TRUE(picture.save(file));
    const QString id = PhotoStore::importPhoto(file);
    model->editStudio([&](StudioSettings& s) { s.photoID = id; });
    model->setSelectedCharm(CharmID(QStringLiteral("photo")));
    start();
    ASSERT_TRUE(canvas->photo.has_value());
    const QImage shown = canvas->photo->convertToFormat(QImage::Format_ARGB32);
    const QRgb middle = shown.pixel(shown.width() / 2, shown.height() / 2);
    EXPECT_GT(qRed(middle), 200);
    EXPECT_LT(qBlue(middle), 60);

    // Another charm carries no photo.
    model->setSelectedCharm(CharmID(QStringLiteral("nazar")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(canvas->photo.has_value());
    PhotoStore::setFolder(QString());
}
