#include "models/AppModel.hpp"
#include "overlay/CharmInteractionView.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "overlay/OverlayPlacement.hpp"
#include "platform/x11/X11Window.hpp"
#include "support/OverlayScene.hpp"
#include "support/XvfbFixture.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// A green window under the overlay that counts the presses it gets.
class Below : public QWidget {
public:
    Below() { setWindowFlags(Qt::Window | Qt::FramelessWindowHint); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    // This green is the colour isBackground recognises; change the two together.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 160, 0)); }
};

class OverlayControllerX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(scene.build(&error)) << qPrintable(error);
        model = &scene.model();

        // The window below must be on the screen before the overlay starts, so that grabs and
        // clicks have something to fall through to.
        ASSERT_TRUE(showExposed(below, QRect(0, 0, 1280, 800)));
        // Parks the pointer far from the charm, which hangs near x = 1130, so that no test starts
        // out hovering.
        xdotool({"mousemove", "300", "650"});
    }

    OverlayController& start()
    {
        controller = std::make_unique<OverlayController>(*model, scene.setup(&sounds));
        return *controller;
    }

    // Returns as soon as the frame loop is idle, or false after the timeout. It hides the support
    // function of the same name inside these tests.
    bool settle(int timeoutMs = 60000)
    {
        return waitUntil([&] { return !controller->isAnimating(); }, timeoutMs);
    }

    // Worked out afresh from the physics at each call, so it follows a moving charm; tests that
    // drag or click repeatedly keep a copy of the resting position.
    QPoint charmCentre() const
    {
        const Vec2 c = controller->canvas().physics().c;
        return controller->screenGeometry().topLeft() + QPoint(qRound(c.x), qRound(c.y));
    }

    OverlayScene scene;
    AppModel* model = nullptr;
    // Declared before the controller, so it outlives the overlay lying over it.
    Below below;
    QStringList sounds;
    std::unique_ptr<OverlayController> controller;
};

bool isBackground(QRgb p)
{
    // The fill of 0, 160, 0 passes with some room for blending. Black fails on green and white
    // fails on red, so neither is taken for the window below.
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
    // The hang point is 150 px in from the right edge of the 1280 px screen and 2 px above its
    // top, so the cord seems to come from outside.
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
    // The pointer is still parked at 300, 650, so clicks must go through.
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
    // xdotool acts through the X server, so the press reaches the controller only once the event
    // loop has run.
    ASSERT_TRUE(waitUntil([&] { return c.canvas().physics().isDragging; }));
    EXPECT_EQ(below.presses, 0);
    for (int i = 1; i <= 10; ++i) {
        // Ten steps take the pointer 250 px left and 50 px down in all.
        ASSERT_TRUE(xdotool({"mousemove", QString::number(centre.x() - 25 * i), QString::number(centre.y() + 5 * i)}));
        // The condition is never true, so this just runs the event loop for 30 ms and lets frames
        // follow the pointer between steps.
        waitUntil([] { return false; }, 30);
    }
    // 100 px is well short of the pointer's 250, as the charm need not keep up with it fully.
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
    waitUntil(
        [&] {
            changed = grabScreen().copy(area) != before;
            return changed;
        },
        1000);
    EXPECT_TRUE(changed);
    EXPECT_EQ(below.presses, 0);
}

TEST_F(OverlayControllerX11Test, AfterSettlingNothingRunsForTenSeconds)
{
    OverlayController& c = start();
    ASSERT_TRUE(settle());
    // Both counters are read after settling; if even one frame or pointer query happens in the
    // wait, the comparison below fails.
    const quint64 frames = c.frameCount();
    const quint64 reads = c.pointerReads();
    waitUntil([] { return false; }, 10000); // ten seconds of the event loop
    EXPECT_FALSE(c.isAnimating());
    EXPECT_EQ(c.frameCount(), frames);
    EXPECT_EQ(c.pointerReads(), reads);
}

TEST_F(OverlayControllerX11Test, HoveringOverTheRestingCharmNeverAsksWhereThePointerIs)
{
    OverlayController& c = start();
    ASSERT_TRUE(settle());
    const QPoint centre = charmCentre();
    ASSERT_TRUE(xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
    ASSERT_TRUE(waitUntil([&] { return c.takesClicks(); }));
    const quint64 reads = c.pointerReads();
    // Motion over the charm: each event brings the position the pass-through test needs.
    for (int step = 1; step <= 6; ++step)
        ASSERT_TRUE(xdotool({"mousemove", QString::number(centre.x() + step), QString::number(centre.y() + step)}));
    settle(300); // a span in which the motion must not start the frame loop or a pointer query
    EXPECT_TRUE(c.takesClicks());
    EXPECT_FALSE(c.isAnimating());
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
    // The button is still down, so hide() itself has to end the drag: the release comes only after
    // the overlay is gone.
    c.hide();
    EXPECT_FALSE(c.isAnimating());
    EXPECT_FALSE(c.canvas().physics().isDragging);
    EXPECT_FALSE(model->charmVisible());
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    // The pointer leaves the charm's place before the overlay returns; otherwise hovering alone
    // would make it take clicks.
    ASSERT_TRUE(xdotool({"mousemove", "300", "300"}));
    c.show(false);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(c.isSliding());
    EXPECT_FALSE(c.takesClicks());
    // A click that arrives below shows that no grab or click-taking state survived the hide.
    ASSERT_TRUE(clickAt(QPoint(300, 300)));
    EXPECT_TRUE(waitUntil([&] { return below.presses == 1; }));
}

TEST_F(OverlayControllerX11Test, WithoutACompositorOnlyTheCharmsPixelsShow)
{
    XvfbFixture* server = XvfbFixture::current();
    ASSERT_NE(server, nullptr);
    server->stopCompositor();
    // Later tests meet the compositor again, however this one ends.
    const std::unique_ptr<XvfbFixture, void (*)(XvfbFixture*)> restart(server, [](XvfbFixture* s) {
        QString error;
        EXPECT_TRUE(s->startCompositor(&error)) << qPrintable(error);
    });
    // The controller has to be built after the compositor is really gone, as it is expected to
    // choose shaped windows from the start.
    ASSERT_TRUE(waitUntil([] { return !x11::hasCompositingManager(); }));

    OverlayController& c = start();
    EXPECT_TRUE(c.usesShapedWindows());
    ASSERT_TRUE(settle());
    const QRect panel = c.interactionWindow()->geometry();
    ASSERT_TRUE(panel.contains(charmCentre()));

    // Inside the interaction panel but off the charm, and far from it under the canvas panel: the window
    // below, never black. The charm itself is drawn.
    const QList<QPoint> off{panel.topLeft() + QPoint(3, 3), panel.bottomLeft() + QPoint(3, -3),
                            panel.bottomRight() + QPoint(-3, -3), charmCentre() + QPoint(-panel.width() / 2 + 6, 0),
                            QPoint(300, 300)};
    QImage screen;
    EXPECT_TRUE(waitUntil([&] {
        screen = grabScreen();
        for (const QPoint& p : off)
            if (!isBackground(screen.pixel(p)))
                return false;
        return true;
    }));
    // Looks at the last grab once more, so that a failure names the point and its colour, which
    // the wait cannot do.
    for (const QPoint& p : off)
        EXPECT_TRUE(isBackground(screen.pixel(p))) << p.x() << "," << p.y() << " " << std::hex << screen.pixel(p);
    EXPECT_FALSE(isBackground(screen.pixel(charmCentre()))) << std::hex << screen.pixel(charmCentre());
    // A black hole would also differ from the green, so the check above is not enough. The mask
    // drops alpha, which would make even black non-zero.
    EXPECT_NE(screen.pixel(charmCentre()) & 0xffffff, 0u); // drawn, not a black hole

    // The charm still takes the pointer.
    const QPoint centre = charmCentre();
    ASSERT_TRUE(xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
    ASSERT_TRUE(waitUntil([&] { return c.takesClicks(); }));
    // Taking clicks, the panel still shows nothing of its own.
    const QRect now = c.interactionWindow()->geometry();
    for (const QPoint& p : {now.topLeft() + QPoint(3, 3), now.bottomRight() + QPoint(-3, -3)})
        EXPECT_TRUE(isBackground(grabScreen().pixel(p))) << p.x() << "," << p.y();
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    EXPECT_TRUE(waitUntil([&] { return c.canvas().physics().isDragging; }));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    EXPECT_EQ(below.presses, 0);
    // Lets the release arrive before the fixture is torn down, so no drag is left open.
    ASSERT_TRUE(waitUntil([&] { return !c.canvas().physics().isDragging; }));
}

// The first-run tip lies beside the charm with its arrow at the pendant, never over a window the user opened:
// a window that comes over its place sends it elsewhere beside the charm, or out of sight until there is room.
TEST_F(OverlayControllerX11Test, TheTipPointsAtTheCharmAndNeverCoversTheUsersWindow)
{
    OverlayController& c = start();
    ASSERT_TRUE(waitUntil([&] { return c.tip() && c.tip()->isVisible(); }, 5000));
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    const auto pointsAtTheCharm = [&] {
        const QRect pendant = c.pendantArea();
        const QRect frame = c.tip()->frameGeometry();
        const int reach = placement::tipArrow + placement::tipGap + 1;
        return !frame.intersects(pendant)
               && pendant.marginsAdded(QMargins(reach, reach, reach, reach)).contains(c.tip()->placed().points)
               && frame.marginsAdded(QMargins(reach, reach, reach, reach)).contains(c.tip()->placed().points);
    };
    EXPECT_TRUE(pointsAtTheCharm()) << c.tip()->x() << "," << c.tip()->y();
    ASSERT_TRUE(waitUntil([&] { return c.tip()->windowHandle() && c.tip()->windowHandle()->isExposed(); }));
    EXPECT_TRUE(grabScreen().save(screenshotArtefact("tip-beside-the-charm-" + scale + "x.png")));

    // A window of the user's comes over where the tip is (its settings window, say).
    QWidget mine;
    mine.setWindowTitle("Mine");
    const QRect first = c.tip()->frameGeometry();
    const QRect screen = c.screenGeometry();
    const QRect over = first.adjusted(-40, -20, 40, 8);
    ASSERT_TRUE(showExposed(mine, over.intersected(screen)));
    ASSERT_TRUE(waitUntil([&] {
        return !c.tip() || !c.tip()->isVisible()
               || (!c.tip()->frameGeometry().intersects(mine.frameGeometry()) && pointsAtTheCharm());
    }));
    if (c.tip() && c.tip()->isVisible()) {
        EXPECT_TRUE(grabScreen().save(screenshotArtefact("tip-beside-a-users-window-" + scale + "x.png")));
    }

    // A window over all the places beside the charm: the tip keeps out of sight, and comes back once it goes.
    QWidget wide;
    wide.setWindowTitle("Wide");
    ASSERT_TRUE(showExposed(wide, screen.adjusted(0, 0, 0, 0)));
    ASSERT_TRUE(waitUntil([&] { return c.tip() && !c.tip()->isVisible(); }));
    wide.hide();
    mine.hide();
    ASSERT_TRUE(waitUntil([&] { return c.tip() && c.tip()->isVisible() && pointsAtTheCharm(); }));
}
