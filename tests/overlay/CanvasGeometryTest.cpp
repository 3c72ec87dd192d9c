#include "overlay/CanvasGeometry.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <vector>

using namespace velmora;
namespace geo = velmora::CanvasGeometry;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Splits the mixed walk into beads or spacers and keeps their order along the path.
std::vector<double> arcs(const std::vector<geo::BeadItem>& items, bool spacers)
{
    std::vector<double> out;
    for (const auto& item : items)
        if (item.spacer == spacers)
            out.push_back(item.arc);
    return out;
}

TEST(CanvasGeometryTest, BeadsAlongAStraightPathWithoutSpacers)
{
    const QPolygonF line{QPointF(0, 0), QPointF(0, 100)};
    const auto items = geo::beadWalk(line, 10, 4, false);
    // The pitch is bead plus gap, 10 + 4 = 14, and the first bead sits half a pitch in, at 7. The
    // seventh is at 7 + 6 * 14 = 91; the next would be at 105, past the end at 100.
    EXPECT_EQ(arcs(items, false), (std::vector<double>{7, 21, 35, 49, 63, 77, 91}));
    EXPECT_TRUE(arcs(items, true).empty());
    for (const auto& item : items) {
        EXPECT_DOUBLE_EQ(item.center.x(), 0);
        EXPECT_DOUBLE_EQ(item.center.y(), item.arc);
    }
}

TEST(CanvasGeometryTest, SpacersLieHalfwayBetweenBeads)
{
    // The repeated point makes a segment of zero length, which must neither shift the beads nor
    // cause a division by zero.
    const QPolygonF line{QPointF(0, 0), QPointF(0, 40), QPointF(0, 40), QPointF(0, 100)};
    const auto items = geo::beadWalk(line, 10, 4, true);
    EXPECT_EQ(arcs(items, false), (std::vector<double>{7, 21, 35, 49, 63, 77, 91}));
    // A spacer follows its bead by half a pitch, 7 + 7 = 14. The last one, at 98, still fits on
    // the line although no bead comes after it.
    EXPECT_EQ(arcs(items, true), (std::vector<double>{14, 28, 42, 56, 70, 84, 98}));
    // Strict alternation shows that the items come in path order, not as all beads followed by all
    // spacers.
    for (size_t i = 1; i < items.size(); ++i)
        EXPECT_NE(items[i].spacer, items[i - 1].spacer);
}

TEST(CanvasGeometryTest, BeadWalkFollowsTheFlattenedCurve)
{
    std::vector<Vec2> points;
    // Evenly spaced points on a vertical line give a curve whose arc length equals y, so the beads
    // must land where they do on the plain line.
    for (int i = 0; i < 13; ++i)
        points.push_back({50, i * 100.0 / 12});
    const auto items = geo::beadWalk(geo::ropePath(points), 10, 4, false);
    ASSERT_EQ(items.size(), 7u);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_NEAR(items[i].center.y(), 7 + 14.0 * double(i), 1e-6);
        EXPECT_NEAR(items[i].center.x(), 50, 1e-9);
    }
}

TEST(CanvasGeometryTest, BeadWalkPlacesNothingWithoutAPositivePitchOrLength)
{
    const QPolygonF line{QPointF(0, 0), QPointF(0, 100)};
    // The sum of bead and gap is what counts: 0 + 0, 6 - 6 and -10 + 4 are all not positive. With
    // a pitch of zero the walk would never advance.
    EXPECT_TRUE(geo::beadWalk(line, 0, 0, false).empty());
    EXPECT_TRUE(geo::beadWalk(line, 6, -6, true).empty());
    EXPECT_TRUE(geo::beadWalk(line, -10, 4, false).empty());
    EXPECT_TRUE(geo::beadWalk(line, nan, 4, false).empty());
    EXPECT_TRUE(geo::beadWalk(line, inf, 4, false).empty());
    // Shorter than half a pitch: the thread alone.
    EXPECT_TRUE(geo::beadWalk(QPolygonF{QPointF(0, 0), QPointF(0, 6.9)}, 10, 4, false).empty());
    EXPECT_TRUE(geo::beadWalk(QPolygonF{QPointF(3, 3)}, 10, 4, false).empty());
    // A tiny pitch is capped instead of filling memory.
    EXPECT_EQ(int(geo::beadWalk(line, 1e-6, 0, true).size()), geo::maximumBeadItems);
}

TEST(CanvasGeometryTest, RopePathPassesThroughEveryPoint)
{
    const std::vector<Vec2> points{{0, 0}, {10, 20}, {-5, 40}, {30, 55}};
    const QPainterPath path = geo::ropePath(points);
    // A QPainterPath stores one element for the start and three for each cubic (two control points
    // and the end), so four points give 10 elements and the curve ends lie at 3, 6 and 9.
    ASSERT_EQ(path.elementCount(), 1 + 3 * 3);
    for (int i = 0; i < 4; ++i) {
        const auto e = path.elementAt(i == 0 ? 0 : 3 * i);
        EXPECT_DOUBLE_EQ(e.x, points[size_t(i)].x);
        EXPECT_DOUBLE_EQ(e.y, points[size_t(i)].y);
    }
    // The first control point: P0 + (P1 - P0) / 6, the clamped neighbour being P0 itself.
    EXPECT_DOUBLE_EQ(path.elementAt(1).x, 10.0 / 6);
    EXPECT_DOUBLE_EQ(path.elementAt(1).y, 20.0 / 6);
    // The last control point: P3 - (P3 - P2) / 6.
    EXPECT_DOUBLE_EQ(path.elementAt(8).x, 30 - 35.0 / 6);
    EXPECT_DOUBLE_EQ(path.elementAt(8).y, 55 - 15.0 / 6);
}

TEST(CanvasGeometryTest, ArtRectFitsThePictureAndShiftsItsHook)
{
    // The picture is scaled by 148 / 200 = 0.74 to 148 x 74 and centred in the square box. The box
    // top lies at -0.5 * 148 = -74, and half the spare height, 37, brings the picture's top to
    // -37.
    const auto fitted = geo::artRect(QSizeF(200, 100), 148, 0.5, std::nullopt);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(*fitted, QRectF(-74, -37, 148, 74));
    const auto centred = geo::artRect(QSizeF(200, 100), 148, 0.5, 0.5);
    EXPECT_EQ(*centred, *fitted);
    const auto shifted = geo::artRect(QSizeF(200, 100), 148, 0.5, 0.25);
    ASSERT_TRUE(shifted);
    // The hook at a quarter of the width is moved to the middle: (0.5 - 0.25) * 148 = 37 to the
    // right.
    EXPECT_DOUBLE_EQ(shifted->left(), -74 + 37);
    EXPECT_DOUBLE_EQ(shifted->width(), 148);
    // A tall picture with the mass point low in the box.
    EXPECT_EQ(*geo::artRect(QSizeF(50, 100), 100, 0.7, std::nullopt), QRectF(-25, -70, 50, 100));
    // No picture size: the box itself.
    EXPECT_EQ(*geo::artRect(QSizeF(0, 0), 148, 0.5, std::nullopt), QRectF(-74, -74, 148, 148));
}

TEST(CanvasGeometryTest, ArtRectIsAbsentWhenNotFinite)
{
    EXPECT_FALSE(geo::artRect(QSizeF(200, 100), nan, 0.5, std::nullopt));
    EXPECT_FALSE(geo::artRect(QSizeF(200, 100), inf, 0.5, std::nullopt));
    EXPECT_FALSE(geo::artRect(QSizeF(200, 100), 148, nan, std::nullopt));
    EXPECT_FALSE(geo::artRect(QSizeF(200, 100), 148, 0.5, nan));
    // Zero is finite, so a rectangle is still returned, only an empty one.
    EXPECT_TRUE(geo::artRect(QSizeF(200, 100), 0, 0.5, 0.5));
}

// A small alpha mask stored row by row, one byte per pixel. The buffer length is set apart from
// width and height, so all three have to change together.
struct Mask {
    int width = 10;
    int height = 10;
    std::vector<std::uint8_t> alpha = std::vector<std::uint8_t>(100, 0);
    void set(int x, int y, std::uint8_t a) { alpha[size_t(y * width + x)] = a; }
};

TEST(CanvasGeometryTest, MaskTouchesTestsThePixelUnderThePointWithoutMargin)
{
    Mask m;
    m.set(5, 5, 200);
    m.set(2, 2, 40);                // at the threshold: not visible
    const QRectF art(0, 0, 10, 10); // one point per mask pixel
    EXPECT_TRUE(geo::maskTouches(m.alpha.data(), 10, 10, art, {5.5, 5.5}, 0));
    EXPECT_TRUE(geo::maskTouches(m.alpha.data(), 10, 10, art, {5.99, 5.01}, 0));
    EXPECT_FALSE(geo::maskTouches(m.alpha.data(), 10, 10, art, {6.1, 5.5}, 0));
    EXPECT_FALSE(geo::maskTouches(m.alpha.data(), 10, 10, art, {2.5, 2.5}, 0));
    // Within a margin of 2: the corner position (dx 2, dy 2) lies beyond r² + 1.
    EXPECT_TRUE(geo::maskTouches(m.alpha.data(), 10, 10, art, {7.5, 5.5}, 2));
    EXPECT_FALSE(geo::maskTouches(m.alpha.data(), 10, 10, art, {7.5, 7.5}, 2));
    // Outside the mask on every side.
    EXPECT_FALSE(geo::maskTouches(m.alpha.data(), 10, 10, art, {-30, 5}, 3));
    EXPECT_FALSE(geo::maskTouches(m.alpha.data(), 10, 10, art, {5, 300}, 3));
}

TEST(CanvasGeometryTest, MaskTouchesAnswersNoWhenTheScaleOrPointIsNotFinite)
{
    Mask m;
    // With every pixel opaque, a "no" below can't come from an empty spot in the mask.
    std::fill(m.alpha.begin(), m.alpha.end(), 255);
    EXPECT_FALSE(geo::maskTouches(m.alpha.data(), 10, 10, QRectF(0, 0, 0, 0), {0, 0}, 0));
    EXPECT_FALSE(geo::maskTouches(m.alpha.data(), 10, 10, QRectF(0, 0, nan, 10), {1, 1}, 0));
    EXPECT_FALSE(geo::maskTouches(m.alpha.data(), 10, 10, QRectF(0, 0, 10, 10), {nan, 1}, 0));
    EXPECT_FALSE(geo::maskTouches(m.alpha.data(), 10, 10, QRectF(0, 0, 10, 10), {1, 1}, nan));
    // 1e300 is finite but far beyond int, and converting such a double to int is undefined in C++,
    // so a check for finite values alone is not enough.
    EXPECT_FALSE(geo::maskTouches(m.alpha.data(), 10, 10, QRectF(0, 0, 10, 10), {1e300, 1}, 4));
    EXPECT_TRUE(geo::maskTouches(m.alpha.data(), 10, 10, QRectF(0, 0, 10, 10), {1, 1}, 1e6));
}

TEST(CanvasGeometryTest, BodyFrameUndoesAngleAndYaw)
{
    const Vec2 c{100, 100};
    const double half = M_PI / 2;
    struct Case {
        double angle;
        double yaw;
        QPointF point;
        QPointF local;
    };
    const Case cases[] = {
        {0, 0, {130, 110}, {30, 10}},    {half, 0, {90, 130}, {30, 10}},      // turned clockwise: body +x points down
        {-half, 0, {110, 70}, {30, 10}}, {0, M_PI / 3, {115, 110}, {30, 10}}, // cos 60° halves the width
        {0, half, {106, 110}, {30, 10}},                                      // edge-on: divided by 0.2, not by 0
    };
    for (const Case& c2 : cases) {
        const QPointF local = geo::toBodyFrame(c2.point, c, c2.angle, c2.yaw);
        EXPECT_NEAR(local.x(), c2.local.x(), 1e-9) << c2.angle << " " << c2.yaw;
        EXPECT_NEAR(local.y(), c2.local.y(), 1e-9) << c2.angle << " " << c2.yaw;
    }
}

TEST(CanvasGeometryTest, DepthEntriesAreSortedBackToFront)
{
    // Unturned: one copy per side, the positive side last.
    const auto flat = geo::depthEntries(12, 148, 0);
    // 12 layers on two sides with one copy each make 24.
    ASSERT_EQ(flat.size(), 24u);
    EXPECT_EQ(flat.back().layer, 11);
    EXPECT_GT(flat.back().depth, 0);
    EXPECT_NEAR(flat.back().depth, 0.06 * 148, 1e-9);
    for (size_t i = 1; i < flat.size(); ++i)
        EXPECT_LE(flat[i - 1].depth, flat[i].depth);
    // Turned at size 190: two copies per side.
    EXPECT_EQ(geo::depthEntries(12, 190, 1.2).size(), 48u);
    // Half turn: the negative side in front.
    const auto back = geo::depthEntries(12, 148, M_PI);
    EXPECT_EQ(back.back().layer, 11);
    // The depth stays the offset within the body, while the order depends on the yaw: at half a
    // turn the cosine is -1, so the most negative offset is nearest and comes last.
    EXPECT_LT(back.back().depth, 0);
    // Quarter turn: all keys equal, the order stays as built.
    const auto edge = geo::depthEntries(3, 100, M_PI / 2);
    EXPECT_EQ(edge.back().layer, 2);
    EXPECT_TRUE(geo::depthEntries(0, 148, 0).empty());
    EXPECT_TRUE(geo::depthEntries(12, nan, 0).empty());
    EXPECT_TRUE(geo::depthEntries(12, 148, inf).empty());
}

TEST(CanvasGeometryTest, WingSpreadRisesThenFalls)
{
    const std::pair<double, double> table[] = {{0, 0},      {0.16, 1.14}, {0.32, 1.96}, {0.8, 1},
                                               {1.05, 0.5}, {1.3, 0},     {2, 0},       {-1, 0}};
    for (const auto& [elapsed, spread] : table)
        EXPECT_NEAR(geo::wingSpread(elapsed), spread, 1e-9) << elapsed;
}

TEST(CanvasGeometryTest, DashesAreInPenWidthsAndAnglesInDegrees)
{
    // QPen measures dashes in multiples of its width, so 7.5 points at width 5.4 become about
    // 1.39; multiplying back gives the points again.
    const auto dash = geo::dashPattern({0.1, 7.5}, 5.4);
    ASSERT_EQ(dash.size(), 2);
    EXPECT_DOUBLE_EQ(dash[0] * 5.4, 0.1);
    EXPECT_DOUBLE_EQ(dash[1] * 5.4, 7.5);
    EXPECT_DOUBLE_EQ(geo::degrees(M_PI / 2), 90);
    EXPECT_DOUBLE_EQ(geo::degrees(-M_PI), -180);
}

// Height of the ink of "H" in device pixels.
int inkHeight(double ratio, int pixelSize)
{
    QImage image(int(200 * ratio), int(200 * ratio), QImage::Format_ARGB32_Premultiplied);
    // The ratio has to be set before the painter opens, so that drawing uses the same 200 x 200
    // logical points at either ratio.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&image);
        QFont font;
        font.setPixelSize(pixelSize);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, 200, 200), Qt::AlignCenter, QStringLiteral("H"));
    }
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                // Rows are scanned downwards, so the first hit fixes the top and the latest hit is
                // the bottom.
                if (top < 0)
                    top = y;
                bottom = y;
            }
    // Both end rows count, hence the + 1; an image without ink gives 0.
    return top < 0 ? 0 : bottom - top + 1;
}

TEST(CanvasGeometryTest, FontPointsAreLogicalPixels)
{
    EXPECT_EQ(geo::fontPixelSize(11), 11);
    EXPECT_EQ(geo::fontPixelSize(150), 150);
    // QFont needs a pixel size above zero, so zero and NaN become 1.
    EXPECT_EQ(geo::fontPixelSize(0), 1);
    EXPECT_EQ(geo::fontPixelSize(nan), 1);
    // An 11-point font keeps its size in points and doubles its pixels at ratio 2.
    QFont font;
    font.setPixelSize(geo::fontPixelSize(11));
    EXPECT_LT(QFontMetricsF(font).height(), 15.0); // fits the tag's 15-point text box
    const int one = inkHeight(1, geo::fontPixelSize(100));
    const int two = inkHeight(2, geo::fontPixelSize(100));
    EXPECT_GT(one, 60);
    EXPECT_LT(one, 100);
    // Three device pixels of slack allow for glyph edges rounding differently at the two ratios.
    EXPECT_NEAR(two, 2 * one, 3);
}

} // namespace
