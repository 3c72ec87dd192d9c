#include "models/AppModel.hpp"
#include "overlay/CharmInteractionView.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "overlay/OverlayPlacement.hpp"
#include "platform/OverlayDesktop.hpp"
#include "services/PhotoStore.hpp"
#include "support/OverlayScene.hpp"
#include "support/RecordingOverlayDesktop.hpp"
#include "support/XvfbFixture.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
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
    QRegion touchRegion(const QRect& area, double) const override
    {
        const double r = 0.4 * physics_.size;
        return QRegion(QRectF(physics_.c.x - r, physics_.c.y - r, 2 * r, 2 * r).toRect(), QRegion::Ellipse)
            .intersected(area);
    }
    void setSolid(bool on, std::function<void(const QRect&, const QRegion&)> painted) override
    {
        solid = on;
        this->painted = std::move(painted);
    }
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
    void stepEffects(double now, bool) override
    {
        effectsGap = effectsTick > 0 ? now - effectsTick : 0;
        effectsTick = now;
    }
    void resetEffectsTick() override
    {
        ++tickResets;
        effectsTick = 0;
    }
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
    double effectsTick = 0; // the frame time of the effects' last step, 0 after a reset
    double effectsGap = 0;  // how far the last step was from the one before it
    bool solid = false;
    std::function<void(const QRect&, const QRegion&)> painted;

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
        auto recording = std::make_unique<RecordingOverlayDesktop>();
        recording->shapes = shapes;
        recording->composited = composited;
        desktop = recording.get();
        setup.desktop = std::move(recording);
        controller = std::make_unique<OverlayController>(*model, std::move(setup));
        return *controller;
    }

    // Runs frames 1/120 s apart until the loop stops.
    void runToRest(int limit = 20000)
    {
        // The limit keeps a loop that never settles from hanging the test: 20000 frames are about
        // 167 simulated seconds. The clock carries on from one call to the next, so frame times
        // never go backwards.
        for (int i = 0; i < limit && controller->isAnimating(); ++i) {
            now += 1.0 / 120;
            controller->frameTick(now);
        }
    }

    QPointF globalOf(Vec2 p) const { return controller->screenGeometry().topLeft() + QPointF(p.x, p.y); }
    // A canvas point in the interaction panel's own coordinates.
    QPoint inPanel(Vec2 p) const { return (globalOf(p) - QPointF(controller->interactionWindow()->pos())).toPoint(); }
    QWindow* canvasWindow() const { return controller->overlayWindow()->windowHandle(); }
    QWindow* panelWindow() const { return controller->interactionWindow()->windowHandle(); }

    OverlayScene scene;
    AppModel* model = nullptr;
    QStringList sounds;
    FakeCanvas* canvas = nullptr;
    bool shapes = true;
    bool composited = true;
    RecordingOverlayDesktop* desktop = nullptr; // the controller's
    bool reduceMotion = false;
    QPointF pointer{5, 590};
    std::function<void(double)> tick;
    double now = 1000;
    // Declared last so that it is destroyed first, while the scene, the model and the sound list
    // it was given still exist.
    std::unique_ptr<OverlayController> controller;
};

} // namespace

TEST_F(OverlayControllerTest, RitualOutcomesOfTheEffects)
{
    struct Case {
        bool own, push;
        bool physicsRitual, sound;
    };
    for (const Case& k :
         {Case{true, true, true, false}, Case{true, false, false, false}, Case{false, false, true, true}}) {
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
    // This answer would silence the sound if the canvas were asked, so the sound below confirms
    // that the effects were bypassed.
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
    // The eyes go through three states and wrap from 2 to 0; the canvas must get the same value as
    // the model each time.
    for (qint64 expected : {1, 2, 0, 1}) {
        controller->performRitual();
        EXPECT_EQ(model->darumaEyes(), expected);
        EXPECT_EQ(canvas->darumaEyes, expected);
    }
    model->setSelectedCharm(CharmID(QStringLiteral("drishtiBommai")));
    // Starting at 5 brings the wrap within reach: 6 is the last step of the cycle, then comes 0.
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
    // Comparing the whole list also rules out a second tink or another sound.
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
    // The second rope point lies on the cord, away from the charm, so the press slides the hang
    // point where a press on the charm would drag it.
    const Vec2 onCord = rope[1];
    view->onMouseDown(globalOf(onCord), 1.0);
    EXPECT_TRUE(c.isSliding());
    EXPECT_EQ(view->cursor().shape(), Qt::SizeHorCursor);
    const double width = c.screenGeometry().width();
    // A quarter of the width must come back as the fraction 0.25, whatever the screen's size.
    view->onMouseDragged(globalOf(Vec2{width * 0.25, onCord.y}), 1.1);
    runToRest(60);
    view->onMouseUp(1.2);
    EXPECT_FALSE(c.isSliding());
    // A hang point placed by hand ends the automatic place beside the clock; otherwise the stored
    // fraction would have no effect.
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
    // The cases close in on both limits: the longest poke lies between 0.25 and 0.27 s, the widest
    // between 5 and 7 px. Going over either one is enough to prevent it.
    for (const Case& k : {Case{0.1, 0, true}, Case{0.25, 5, true}, Case{0.27, 0, false}, Case{0.1, 7, false}}) {
        start();
        runToRest();
        const Vec2 m = canvas->physics().c;
        const QPointF at = globalOf(m);
        controller->interactionView()->onMouseDown(at, 10.0);
        EXPECT_TRUE(canvas->physics().isDragging);
        // onMouseUp gets only a time, so the distance moved has to reach the controller through
        // the pointer callback.
        pointer = at + QPointF(k.moved, 0);
        // Read after the press and compared before any frame runs, so the difference comes from
        // the release alone.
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
    // Ten frames are a twelfth of a second, enough for the kick to show as more than one pixel.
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
    settle(2000); // longer than the first tip took to come: it must not come again
    EXPECT_EQ(again.tip(), nullptr);
}

TEST_F(OverlayControllerTest, WindowLevelFollowsTheSetting)
{
    OverlayController& c = start();
    EXPECT_EQ(c.windowStack().level(), WindowLevel::aboveWindows);
    const int restacks = desktop->restacks;
    model->setBehindWindows(true);
    scene.bus().windowLevelPreferenceDidChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(c.windowStack().level(), WindowLevel::behindWindows);
    EXPECT_GT(desktop->restacks, restacks); // shown, so restacked at once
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
    for (const QPointF point :
         {top, bottom, globalOf({p.c.x - 0.5 * p.size, p.c.y}), globalOf({p.c.x + 0.5 * p.size, p.c.y})})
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

TEST_F(OverlayControllerTest, OnlyTheIdleStopResetsTheEffectsTick)
{
    OverlayController& c = start();
    // A frame in motion, then hidden: neither the hide nor a frame that finds the charm hidden forgets the
    // effects' last tick, so the first step after the charm is back spans the real gap.
    canvas->physics().kick({300, 0}, 0, 0);
    now += 1.0 / 60;
    c.frameTick(now);
    const double beforeHide = canvas->effectsTick;
    ASSERT_GT(beforeHide, 0);
    const int resets = canvas->tickResets;
    c.hide();
    c.frameTick(now + 0.05);
    EXPECT_FALSE(c.isAnimating());
    EXPECT_EQ(canvas->tickResets, resets);
    EXPECT_EQ(canvas->effectsTick, beforeHide);
    c.show(true);
    now += 0.1;
    c.frameTick(now);
    ASSERT_TRUE(c.isAnimating());
    EXPECT_EQ(canvas->tickResets, resets);
    EXPECT_DOUBLE_EQ(canvas->effectsGap, now - beforeHide);
    // Resting stops the loop and resets it, so the next wake starts the effects at 0 s.
    runToRest();
    ASSERT_FALSE(c.isAnimating());
    EXPECT_EQ(canvas->tickResets, resets + 1);
    EXPECT_EQ(canvas->effectsTick, 0);
}

TEST_F(OverlayControllerTest, ThePhotoCharmShowsTheUsersPhoto)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The folder is static state shared by the whole process, so it is set again at the end,
    // before the temporary directory is removed.
    PhotoStore::setFolder(folder.path());
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(250, 120, 10));
    const QString file = folder.filePath("picture.png");
    ASSERT_TRUE(picture.save(file));
    const QString id = PhotoStore::importPhoto(file);
    // Photo and charm are both chosen before start(), so the very first look must already carry
    // the picture.
    model->editStudio([&](StudioSettings& s) { s.photoID = id; });
    model->setSelectedCharm(CharmID(QStringLiteral("photo")));
    start();
    ASSERT_TRUE(canvas->photo.has_value());
    const QImage shown = canvas->photo->convertToFormat(QImage::Format_ARGB32);
    const QRgb middle = shown.pixel(shown.width() / 2, shown.height() / 2);
    // The bounds are loose around the fill of 250, 120, 10, leaving room for small colour shifts
    // when the photo is prepared.
    EXPECT_GT(qRed(middle), 200);
    EXPECT_LT(qBlue(middle), 60);

    // Another charm carries no photo.
    model->setSelectedCharm(CharmID(QStringLiteral("nazar")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(canvas->photo.has_value());
    PhotoStore::setFolder(QString());
}

// Without compositing the panel lies under the canvas, whose same drawn pixels cover it; with compositing it
// lies on top. Either way at the level the setting asks for, and both windows are overlay panels.
TEST_F(OverlayControllerTest, ThePanelsGoToTheStackInTheirOrderAtTheChosenLevel)
{
    struct Case {
        bool composited, behind;
        WindowLevel level;
        bool panelBelow;
    };
    for (const Case& k :
         {Case{true, false, WindowLevel::aboveWindows, false}, Case{true, true, WindowLevel::behindWindows, false},
          Case{false, false, WindowLevel::aboveWindows, true}, Case{false, true, WindowLevel::behindWindows, true}}) {
        composited = k.composited;
        model->setBehindWindows(k.behind);
        OverlayController& c = start();
        const QList<QWindow*> order =
            k.panelBelow ? QList{panelWindow(), canvasWindow()} : QList{canvasWindow(), panelWindow()};
        EXPECT_EQ(desktop->windows, order) << k.composited << k.behind;
        EXPECT_EQ(desktop->level, k.level) << k.composited << k.behind;
        EXPECT_EQ(desktop->prepared, (QList<QWidget*>{c.overlayWindow(), c.interactionWindow()}));
    }
}

// Without a compositing manager only what the canvas drew shows, of the panel too; with one both are whole.
TEST_F(OverlayControllerTest, WithoutACompositorTheWindowsShowOnlyWhatIsDrawn)
{
    for (const bool on : {false, true}) {
        composited = on;
        OverlayController& c = start();
        runToRest();
        EXPECT_EQ(c.usesShapedWindows(), !on);
        EXPECT_EQ(canvas->solid, !on);
        if (on) {
            for (QWindow* w : {canvasWindow(), panelWindow()})
                EXPECT_EQ(desktop->bounding.value(w, QRegion()), std::nullopt);
            continue;
        }
        ASSERT_TRUE(canvas->painted);
        const Vec2 m = canvas->physics().c;
        const QRegion drawn(QRect(int(m.x) - 20, int(m.y) - 20, 40, 40), QRegion::Ellipse);
        canvas->painted(drawn.boundingRect().adjusted(-4, -4, 4, 4), drawn);
        EXPECT_EQ(desktop->bounding.value(canvasWindow()), drawn);
        const QRegion own =
            drawn.translated(inPanel({0, 0})).intersected(QRect(QPoint(), c.interactionWindow()->size()));
        EXPECT_FALSE(own.isEmpty());
        EXPECT_EQ(desktop->bounding.value(panelWindow()), own);
    }
}

// A compositing manager that stops leaves the windows shaped at once; one that starts gets them whole once it
// has set up, handed to it again when it is the window manager itself.
TEST_F(OverlayControllerTest, ACompositorStartingOrStoppingSwitchesTheShapes)
{
    for (const bool byWindowManager : {false, true}) {
        OverlayController& c = start();
        desktop->compositedByWindowManager = byWindowManager;
        runToRest();
        desktop->setComposited(false);
        EXPECT_TRUE(c.usesShapedWindows());
        EXPECT_TRUE(canvas->solid);
        EXPECT_EQ(desktop->windows, (QList{panelWindow(), canvasWindow()}));
        desktop->setComposited(true);
        EXPECT_TRUE(c.usesShapedWindows()); // until it has set up
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c.usesShapedWindows(); }, 3000));
        EXPECT_FALSE(canvas->solid);
        EXPECT_EQ(desktop->windows, (QList{canvasWindow(), panelWindow()}));
        for (QWindow* w : {canvasWindow(), panelWindow()})
            EXPECT_EQ(desktop->bounding.value(w, QRegion()), std::nullopt);
        EXPECT_EQ(desktop->reintroductions, byWindowManager ? 1 : 0);
        EXPECT_TRUE(c.overlayWindow()->isVisible() && c.interactionWindow()->isVisible());
    }
}

// Away from the charm the pointer goes through to the windows below; on it the whole panel takes it; at rest
// the panel's input is the charm and its cord, so that a pointer coming near wakes the test. The canvas never
// takes it. A desktop that shapes nothing lets the whole panel through, or not, instead.
TEST_F(OverlayControllerTest, ThePanelTakesThePointerOnlyNearTheCharm)
{
    struct Case {
        bool shapes, onCharm, rest;
    };
    for (const Case& k : {Case{true, false, false}, Case{true, true, false}, Case{true, false, true},
                          Case{false, false, false}, Case{false, true, false}}) {
        shapes = k.shapes;
        pointer = QPointF(5, 590);
        OverlayController& c = start();
        if (k.rest) {
            runToRest();
        } else {
            for (int i = 0; i < 3; ++i) {
                if (k.onCharm)
                    pointer = globalOf(canvas->physics().c);
                c.frameTick(now += 1.0 / 120);
            }
        }
        const auto row = testing::Message() << k.shapes << k.onCharm << k.rest;
        EXPECT_EQ(c.takesClicks(), k.onCharm) << row;
        if (!k.shapes) {
            EXPECT_EQ(panelWindow()->flags().testFlag(Qt::WindowTransparentForInput), !k.onCharm) << row;
            EXPECT_TRUE(canvasWindow()->flags().testFlag(Qt::WindowTransparentForInput)) << row;
            EXPECT_FALSE(desktop->input.contains(panelWindow())) << row;
            continue;
        }
        EXPECT_EQ(desktop->input.value(canvasWindow()), QRegion()) << row;
        const std::optional<QRegion> input = desktop->input.value(panelWindow(), QRegion(0, 0, 1, 1));
        if (k.onCharm) {
            EXPECT_EQ(input, std::nullopt) << row;
        } else if (!k.rest) {
            EXPECT_EQ(input, QRegion()) << row;
        } else {
            ASSERT_TRUE(input) << row;
            const CharmPhysics& p = canvas->physics();
            const auto rope = p.ropePoints();
            ASSERT_GE(rope.size(), 3u);
            EXPECT_TRUE(input->contains(inPanel(p.c)));
            EXPECT_TRUE(input->contains(inPanel(rope[rope.size() / 2])));
            EXPECT_FALSE(input->contains(inPanel({p.c.x + 0.6 * p.size, p.c.y})));
        }
    }
}

// The canvas covers the charm's screen; the interaction panel lies around the charm wherever it swings.
TEST_F(OverlayControllerTest, TheCanvasCoversTheScreenAndThePanelFollowsTheCharm)
{
    OverlayController& c = start();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(c.overlayWindow()->geometry(), screen);
    EXPECT_EQ(canvas->widget()->geometry(), QRect(QPoint(), screen.size()));
    runToRest();
    // Carried well away and let go: it swings back.
    const Vec2 rest = canvas->physics().c;
    double farthest = rest.x;
    c.interactionView()->onMouseDown(globalOf(rest), 1.0);
    for (int i = 1; i <= 240 && c.isAnimating(); ++i) {
        if (i <= 60)
            c.interactionView()->onMouseDragged(globalOf({rest.x - 4.0 * i, rest.y + i}), 1.0 + i / 120.0);
        else if (i == 61)
            c.interactionView()->onMouseUp(1.5);
        c.frameTick(now += 1.0 / 120);
        ASSERT_TRUE(c.interactionWindow()->geometry().contains(globalOf(canvas->physics().c).toPoint())) << i;
        farthest = std::min(farthest, canvas->physics().c.x);
    }
    EXPECT_LT(farthest, rest.x - 100);
}

TEST_F(OverlayControllerTest, ScreenChangeMovesThePanelAndWakesTheLoop)
{
    OverlayController& c = start();
    runToRest();
    ASSERT_FALSE(c.isAnimating());
    model->setAnchorBesideClock(false);
    model->setAnchorFraction(0.3);
    c.screenConfigurationDidChange(); // what a changed screen set-up calls
    EXPECT_TRUE(c.isAnimating());
    EXPECT_DOUBLE_EQ(canvas->physics().anchor.x, c.screenGeometry().width() * 0.3);
    EXPECT_TRUE(c.interactionWindow()->geometry().contains(globalOf(canvas->physics().c).toPoint()));
}

// Semi-transient: the first press anywhere closes the tip.
TEST_F(OverlayControllerTest, APressAnywhereClosesTheTip)
{
    OverlayController& c = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.tip() != nullptr; }, 4000));
    const QPointer<QWidget> tip = c.tip();
    EXPECT_TRUE(tip->isVisible());
    desktop->press();
    EXPECT_FALSE(tip && tip->isVisible());
}
