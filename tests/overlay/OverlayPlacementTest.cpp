#include "overlay/OverlayPlacement.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::placement;

namespace {

QList<QPointF> verticalRope(QPointF top, double length, int count = 13)
{
    QList<QPointF> rope;
    for (int i = 0; i < count; ++i)
        rope.append(top + QPointF(0, length * i / (count - 1)));
    return rope;
}

} // namespace

TEST(OverlayPlacementTest, FractionBesideTheClockOrStored)
{
    struct Case {
        bool beside;
        double stored;
        double width;
        double expected;
    };
    const Case cases[] = {
        {true, 0.3, 1440, 1290.0 / 1440},
        {true, 0.3, 200, 80.0 / 200}, // too narrow for 150: the least margin from the left
        {true, 0.3, 230, 80.0 / 230}, // exactly where both rules meet
        {true, 0.3, 0, 0.88},
        {true, 0.3, -5, 0.88},
        {false, 0.3, 1440, 0.3},
        {false, 0.92, 0, 0.92},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(anchorFraction(c.beside, c.stored, c.width), c.expected) << c.width;
}

TEST(OverlayPlacementTest, CanvasAndGlobalPointsOnTwoScreensSideBySide)
{
    // The right screen stands higher than the left one and is narrower.
    const QRect left(0, 0, 1440, 900);
    const QRect right(1440, -300, 1280, 800);
    EXPECT_EQ(canvasToGlobal(QPointF(100, 50), left), QPointF(100, 50));
    EXPECT_EQ(canvasToGlobal(QPointF(100, 50), right), QPointF(1540, -250));
    EXPECT_EQ(globalToCanvas(QPointF(1540, -250), right), QPointF(100, 50));
    // The hang point beside the clock, 2 points above the top edge of the right screen.
    const double x = right.width() * anchorFraction(true, 0.5, right.width());
    EXPECT_EQ(canvasToGlobal(QPointF(x, -2), right), QPointF(2570, -302));
    for (const QPointF p : {QPointF(0, 0), QPointF(-7.5, 900.25), QPointF(1279, 799)})
        EXPECT_EQ(globalToCanvas(canvasToGlobal(p, right), right), p);
}

TEST(OverlayPlacementTest, ScreenThatHoldsTheCharm)
{
    const QList<QRect> screens{QRect(0, 0, 1440, 900), QRect(1440, -300, 1280, 800), QRect(-1024, 200, 1024, 768)};
    struct Case {
        QPointF point;
        int primary;
        int expected;
    };
    const Case cases[] = {
        {{700, 450}, 0, 0},   {{1600, -100}, 0, 1}, // on the raised screen, above the left screen's top
        {{1439.5, 10}, 1, 0},                       // the seam belongs to the screen on the left
        {{1440, 10}, 0, 1},   {{-10, 900}, 0, 2},
        {{1600, 600}, 1, 1},  // under the raised screen, on none: the primary
        {{5000, 5000}, 7, 0}, // a primary out of range: the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(screenIndexFor(c.point, screens, c.primary), c.expected) << c.point.x() << "," << c.point.y();
    EXPECT_EQ(screenIndexFor(QPointF(1, 1), {}, 0), std::nullopt);
}

TEST(OverlayPlacementTest, CordLengthIsCappedByTheScreenHeight)
{
    EXPECT_DOUBLE_EQ(cordLengthFor(200, 900), 120);
    EXPECT_DOUBLE_EQ(cordLengthFor(1000, 900), 360);
    EXPECT_DOUBLE_EQ(cordLengthFor(0, 900), 0);
}

TEST(OverlayPlacementTest, GlideStepsEaseAndAreCapped)
{
    double x = 0;
    const double goal = 100;
    double step = glideStep(x, goal);
    EXPECT_DOUBLE_EQ(step, 12);
    x += step;
    EXPECT_NEAR(glideStep(x, goal), 10.56, 1e-12);
    EXPECT_DOUBLE_EQ(glideStep(0, 1000), 18);
    EXPECT_DOUBLE_EQ(glideStep(1000, 0), -18);
    EXPECT_DOUBLE_EQ(glideStep(50, 50), 0);
}

TEST(OverlayPlacementTest, ManualFractionIsClampedToTheStoredRange)
{
    EXPECT_DOUBLE_EQ(manualFraction(20, 1440), 0.08);
    EXPECT_DOUBLE_EQ(manualFraction(1400, 1440), 0.92);
    EXPECT_DOUBLE_EQ(manualFraction(720, 1440), 0.5);
    EXPECT_DOUBLE_EQ(manualFraction(0.5, 0), 0.5); // width below 1 counts as 1
}

TEST(OverlayPlacementTest, HitMarginGrowsWithSpeed)
{
    EXPECT_DOUBLE_EQ(hitMargin(0), 6);
    EXPECT_DOUBLE_EQ(hitMargin(600), 16);
    EXPECT_DOUBLE_EQ(hitMargin(6000), 30);
}

TEST(OverlayPlacementTest, PointsOnTheCordButNotOnTheBody)
{
    const QList<QPointF> rope = verticalRope(QPointF(100, -2), 202);
    const QPointF mass(100, 260);
    const double size = 100;
    struct Case {
        QPointF p;
        bool expected;
    };
    const Case cases[] = {
        {{105, 100}, true},                                            // 5 points beside the cord
        {{92.5, 100}, true}, {{108.5, 100}, false}, {{100, -9}, true}, // above the hang point, within 8 of its end
        {{100, -11}, false}, {{100, 245}, false},                      // within 0.3 x size of the mass point
        {{400, 400}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOnCord(c.p, mass, size, rope), c.expected) << c.p.x() << "," << c.p.y();
    // The same 5 points from the cord, but near the body: not on the cord.
    const QPointF nearMass(100, 215);
    EXPECT_TRUE(isOnCord(QPointF(105, 150), nearMass, size, rope));
    EXPECT_FALSE(isOnCord(QPointF(105, 195), nearMass, size, rope));
    // A cord whose points all coincide is tested against that point.
    EXPECT_TRUE(isOnCord(QPointF(3, 0), QPointF(0, 200), size, QList<QPointF>(13, QPointF(0, 0))));
}

TEST(OverlayPlacementTest, RedrawBoxCoversTheCharmAndItsCord)
{
    const QList<QPointF> rope = verticalRope(QPointF(500, -2), 200);
    const QRectF still = redrawBox(QPointF(500, 260), rope, 100, 0, 0);
    EXPECT_DOUBLE_EQ(still.left(), 500 - 119);
    EXPECT_DOUBLE_EQ(still.bottom(), 260 + 119);
    EXPECT_DOUBLE_EQ(still.top(), -14); // the hang point's 24-point square
    const QRectF glowing = redrawBox(QPointF(500, 260), rope, 100, 0.6, 0.2);
    EXPECT_DOUBLE_EQ(glowing.left(), 500 - 179);
    const QRectF roomy = redrawBox(QPointF(500, 260), rope, 100, 0.6, 1.5);
    EXPECT_DOUBLE_EQ(roomy.left(), 500 - 269);
    // A cord swung far to the side widens the box.
    QList<QPointF> swung = rope;
    swung[6] = QPointF(900, 100);
    EXPECT_DOUBLE_EQ(redrawBox(QPointF(500, 260), swung, 100, 0, 0).right(), 912);
}

TEST(OverlayPlacementTest, RedrawRegionCoversEverySegmentOfASlantedCordInLessThanItsBox)
{
    // A cord slanted from the hang point to a charm far to its right, with 13 points.
    QList<QPointF> rope;
    for (int i = 0; i <= 12; ++i)
        rope.append(QPointF(500 + 25 * i, -2 + 20 * i));
    const QPointF mass(820, 300);
    const QRegion region = redrawRegion(mass, rope, 100, 0, 0);
    const QRect box = redrawBox(mass, rope, 100, 0, 0).toAlignedRect();
    EXPECT_TRUE(QRegion(box).contains(region.boundingRect()));
    EXPECT_EQ(region.boundingRect(), box);
    // Every point along every segment, with the cord's 12-point margin, is repainted.
    for (qsizetype i = 1; i < rope.size(); ++i)
        for (double t = 0; t <= 1.0; t += 0.125) {
            const QPointF p = rope[i - 1] * (1 - t) + rope[i] * t;
            for (const QPointF d : {QPointF(-11, -11), QPointF(11, -11), QPointF(-11, 11), QPointF(11, 11)})
                EXPECT_TRUE(region.contains((p + d).toPoint())) << i << " " << t;
        }
    EXPECT_TRUE(region.contains(QRect(820 - 119, 300 - 119, 238, 238)));
    // The empty screen beside the slanted cord is left alone.
    qint64 area = 0;
    for (const QRect& r : region)
        area += qint64(r.width()) * r.height();
    EXPECT_LT(area, qint64(box.width()) * box.height() * 3 / 4);
    EXPECT_FALSE(region.contains(QPoint(760, 10)));
}

TEST(OverlayPlacementTest, InteractionPanelFollowsTheCharmOnItsScreen)
{
    const QRect screen(1440, -300, 1280, 800);
    const QList<QPointF> rope = verticalRope(QPointF(1130, -2), 200);
    const InteractionPlacement at = interactionPlacement(QPointF(1130, 260), rope, 100, 0, screen);
    // r = 6 + 95 = 101; top cut at 0; bottom at 361.
    EXPECT_EQ(at.frame, QRect(1440 + 1029, -300 + 0, 202, 361));
    EXPECT_EQ(at.toCanvas(QPointF(0, 0)), QPointF(1029, 0));
    EXPECT_EQ(at.toCanvas(QPointF(101, 360)), QPointF(1130, 360));

    // Cut at the right and bottom edges of the screen.
    const InteractionPlacement edge = interactionPlacement(QPointF(1270, 790), {QPointF(1270, 790)}, 100, 0, screen);
    EXPECT_EQ(edge.frame.right() + 1, screen.right() + 1);
    EXPECT_EQ(edge.frame.bottom() + 1, screen.bottom() + 1);

    // Never smaller than 44 x 44; raised to it, the panel grows upward, its bottom on the box's bottom.
    const InteractionPlacement tiny = interactionPlacement(QPointF(1278, 400), {QPointF(1278, 400)}, 2, 0, screen);
    EXPECT_EQ(tiny.frame.size(), QSize(44, 44));
    EXPECT_EQ(tiny.frame.y() + tiny.frame.height(), screen.y() + 410); // the cord point's 20-point square
    EXPECT_EQ(tiny.frame.x(), screen.x() + 1268);
    EXPECT_EQ(tiny.toCanvas(QPointF(0, 44)), QPointF(1268, 410));

    // Faster charms get a wider panel.
    const InteractionPlacement fast = interactionPlacement(QPointF(600, 400), {QPointF(600, 400)}, 100, 6000, screen);
    EXPECT_EQ(fast.frame.width(), 250);
}

TEST(OverlayPlacementTest, SteadyPanelKeepsItsSizeCoversTheNeededOneAndStaysOnScreen)
{
    const QRect screen(1440, -300, 1280, 800);
    auto needed = [&](QRect frame) {
        InteractionPlacement p;
        p.frame = frame;
        p.canvasTopLeft = QPointF(frame.topLeft() - screen.topLeft());
        return p;
    };
    struct Case {
        QRect want;
        QSize current;
        QRect expected;
    };
    const Case cases[] = {
        // Fits: the same size, centred on the needed frame.
        {QRect(1940, -300, 200, 300), QSize(300, 400), QRect(1890, -300, 300, 400)},
        {QRect(1940, -200, 200, 300), QSize(300, 400), QRect(1890, -250, 300, 400)},
        // Too narrow or too short: grown by the slack (48) on that axis only.
        {QRect(1940, -300, 320, 300), QSize(300, 400), QRect(1916, -300, 368, 400)},
        {QRect(1940, -300, 200, 450), QSize(300, 400), QRect(1890, -300, 300, 498)},
        // At the screen's right and left edges: pushed back on, still covering what is needed.
        {QRect(2620, -300, 100, 300), QSize(300, 400), QRect(2420, -300, 300, 400)},
        {QRect(1440, -300, 100, 300), QSize(300, 400), QRect(1440, -300, 300, 400)},
        // Never larger than the screen.
        {QRect(1440, -300, 1270, 300), QSize(300, 400), QRect(1440, -300, 1280, 400)},
    };
    for (const Case& k : cases) {
        const InteractionPlacement p = steadyPlacement(needed(k.want), k.current, screen);
        EXPECT_EQ(p.frame, k.expected) << k.want.x() << "," << k.want.y();
        EXPECT_TRUE(p.frame.contains(k.want));
        // The canvas point under the panel's corner follows the frame.
        EXPECT_EQ(p.canvasTopLeft, QPointF(p.frame.topLeft() - screen.topLeft()));
    }
}

// Beside the pendant, its arrow at the pendant's side: right of it, else left of it, else below it, and never
// over one of the user's windows (a settings window centred on the screen, say); nowhere when all are taken.
TEST(OverlayPlacementTip, BesideThePendantPointingAtItAndClearOfTheUsersWindows)
{
    const QRect screen(0, 0, 1440, 900);
    const QSize bubble(230, 58);
    const int w = 230 + placement::tipArrow, h = 58;
    const QRect settings(200, 100, 1040, 700);
    struct Case {
        const char* label;
        QRect pendant;
        QList<QRect> avoid;
        std::optional<placement::TipPlace> expected;
    };
    const Case cases[] = {
        {"room on the right",
         QRect(600, 200, 80, 80),
         {},
         placement::TipPlace{QRect(684, 210, w, h), Qt::LeftEdge, QPoint(680, 239)}},
        {"near the right edge: left of it",
         QRect(1300, 200, 80, 80),
         {},
         placement::TipPlace{QRect(1300 - 4 - w, 210, w, h), Qt::RightEdge, QPoint(1299, 239)}},
        {"at the top: slid down onto the screen, the arrow still at the pendant",
         QRect(600, -10, 40, 30),
         {},
         placement::TipPlace{QRect(644, 0, w, h), Qt::LeftEdge, QPoint(640, 14)}},
        {"the right taken by a window: left of it",
         QRect(600, 200, 80, 80),
         {QRect(690, 0, 300, 900)},
         placement::TipPlace{QRect(600 - 4 - w, 210, w, h), Qt::RightEdge, QPoint(599, 239)}},
        {"no room right, a window on the left: below it",
         QRect(1300, 20, 80, 80),
         {QRect(0, 0, 1200, 900)},
         placement::TipPlace{QRect(1440 - 230, 104, 230, 58 + placement::tipArrow), Qt::TopEdge, QPoint(1339, 100)}},
        {"beside the settings window's preview: no place clear of it",
         QRect(1260, 120, 80, 80),
         {settings},
         std::nullopt},
    };
    for (const Case& k : cases) {
        const auto got = placement::tipPlace(k.pendant, bubble, screen, k.avoid);
        ASSERT_EQ(got.has_value(), k.expected.has_value()) << k.label;
        if (!got)
            continue;
        EXPECT_EQ(got->frame, k.expected->frame) << k.label;
        EXPECT_EQ(got->arrowSide, k.expected->arrowSide) << k.label;
        EXPECT_EQ(got->points, k.expected->points) << k.label;
        EXPECT_TRUE(screen.contains(got->frame)) << k.label;
        for (const QRect& window : k.avoid)
            EXPECT_FALSE(window.intersects(got->frame)) << k.label;
        // The arrow ends beside the pendant: within the gap of its edge, level with it.
        EXPECT_TRUE(k.pendant.marginsAdded(QMargins(5, 5, 5, 5)).contains(got->points)) << k.label;
    }
}
