// Runs on two screens side by side: the left one (0, 0, 1280 x 800) is the main screen, the right one
// (1280, 0, 1024 x 768) adjoins it (see two-screens.json).
#include "overlay/CharmInteractionView.hpp"
#include "overlay/OverlayController.hpp"
#include "overlay/OverlayPlacement.hpp"
#include "support/OverlayScene.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

struct ManualTicker final : FrameTicker {
    void stop() override {}
};

class TwoScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test platform gives two screens";
        left = QGuiApplication::screens().at(0)->geometry();
        right = QGuiApplication::screens().at(1)->geometry();
        ASSERT_EQ(left, QRect(0, 0, 1280, 800));
        ASSERT_EQ(right, QRect(1280, 0, 1024, 768));
        ASSERT_EQ(QGuiApplication::primaryScreen(), QGuiApplication::screens().at(0));
        QString error;
        ASSERT_TRUE(scene.build(&error)) << qPrintable(error);
        auto setup = scene.setup(&sounds);
        setup.reduceMotion = [] { return false; };
        setup.pointer = [this] { return pointer; };
        setup.ticker = [](double, std::function<void(double)>) { return std::make_unique<ManualTicker>(); };
        controller = std::make_unique<OverlayController>(scene.model(), std::move(setup));
        controller->show(false);
        run(2000);
    }

    CharmPhysics& physics() { return controller->canvas().physics(); }
    QPointF mass() { return {physics().c.x, physics().c.y}; }
    QPointF global(QPointF canvas) const { return controller->screenGeometry().topLeft() + canvas; }
    // Frames 1/120 s apart, each checked.
    void run(int frames, const std::function<void()>& check = {})
    {
        for (int i = 0; i < frames && controller->isAnimating(); ++i) {
            now += 1.0 / 120;
            controller->frameTick(now);
            if (check)
                check();
        }
    }
    // The farthest right the mass point may go and the charm still lie on the left screen.
    double heldRight() { return controller->screenGeometry().width() - (0.36 * physics().size + 6); }

    test::OverlayScene scene;
    QStringList sounds;
    QPointF pointer;
    QRect left, right;
    double now = 1000;
    std::unique_ptr<OverlayController> controller;
};

} // namespace

// The charm hangs on the main screen, and the overlay covers all of that screen, not the desktop of both.
TEST_F(TwoScreensTest, TheOverlayCoversTheScreenTheCharmHangsOn)
{
    EXPECT_EQ(controller->screenGeometry(), left);
    EXPECT_EQ(controller->overlayWindow()->geometry(), left);
    EXPECT_LT(physics().anchor.x, left.width());
}

// The charm lives on whichever screen holds it: laid out anew with its mass point on the right screen, it
// hangs from the top of that one, under an overlay that covers it.
TEST_F(TwoScreensTest, ACharmOnTheOtherScreenHangsThere)
{
    physics().c = Vec2{1280 + 400, 300};
    controller->screenConfigurationDidChange();
    EXPECT_EQ(controller->screenGeometry(), right);
    EXPECT_EQ(controller->overlayWindow()->geometry(), right);
    EXPECT_LE(physics().anchor.x, right.width());
    EXPECT_NEAR(physics().c.x, physics().anchor.x, 1);
}

// Dragged toward the right screen, the charm is held at the seam, wholly on its own screen; thrown at it, it
// stops there too. It never goes on past the edge of the overlay into nothing.
TEST_F(TwoScreensTest, DraggedOrThrownTowardTheOtherScreenTheCharmIsHeldAtTheSeam)
{
    CharmInteractionView* view = controller->interactionView();
    const auto held = [this] {
        ASSERT_LE(physics().c.x, heldRight() + 1e-6) << "the charm crosses the seam at " << now;
    };
    QPointF at = mass();
    double t = 10;
    view->onMouseDown(global(at), t);
    ASSERT_TRUE(physics().isDragging);
    // The pointer goes on to the right screen, 600 points past the seam.
    for (int step = 0; step < 120; ++step) {
        at += QPointF(10, 0);
        t += 1.0 / 120;
        pointer = global(at);
        view->onMouseDragged(pointer, t);
        // Grabbed at its mass point: the hand aims no farther than where the charm is held.
        ASSERT_LE(physics().target.x, heldRight() + 1e-6) << "the hand aims past the seam";
        run(1, held);
    }
    run(120, held);
    EXPECT_GT(physics().c.x, heldRight() - 40) << "the charm follows the pointer up to the seam";
    view->onMouseUp(t);
    run(600, held);

    // Thrown hard at the seam.
    for (int i = 0; i < 3; ++i) {
        view->onNudge(QPointF(4000, 0));
        run(240, held);
    }
}

TEST(TwoScreensSeamsTest, TheSeamsAreTheEdgesAnotherScreenAdjoins)
{
    const QRect main(0, 0, 1280, 800);
    struct Case {
        QList<QRect> screens;
        placement::HeldEdges seams;
    } cases[] = {
        {{main}, {false, false, false, false}},
        {{main, QRect(1280, 0, 1024, 768)}, {false, false, true, false}},
        {{QRect(-1920, 200, 1920, 1080), main}, {true, false, false, false}},
        {{main, QRect(0, 800, 1280, 800), QRect(200, -600, 800, 600)}, {false, true, false, true}},
        // Side by side only past the main screen's rows, or with a gap: no seam.
        {{main, QRect(1280, 800, 1024, 768), QRect(-1290, 0, 1280, 800)}, {false, false, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placement::seams(main, c.screens), c.seams) << c.screens.size();
}

TEST(TwoScreensSeamsTest, TheHeldMassPointKeepsTheCharmOnItsCanvas)
{
    const QSizeF canvas(1280, 800);
    const double s = 148, massY = 0.5, margin = 0.36 * s + 6;
    EXPECT_EQ(placement::heldMass({640, 300}, s, massY, canvas), QPointF(640, 300));
    EXPECT_EQ(placement::heldMass({1500, 300}, s, massY, canvas), QPointF(1280 - margin, 300));
    EXPECT_EQ(placement::heldMass({-50, 10}, s, massY, canvas), QPointF(margin, massY * s));
    EXPECT_EQ(placement::heldMass({640, 900}, s, massY, canvas), QPointF(640, 800 - 0.47 * s - 6));
    // Only the held edges hold.
    EXPECT_EQ(placement::heldMass({-50, 900}, s, massY, canvas, {false, false, true, false}), QPointF(-50, 900));
    // A canvas narrower than the charm holds it in its middle.
    EXPECT_EQ(placement::heldMass({0, 300}, s, massY, QSizeF(60, 800)).x(), 30);
}
