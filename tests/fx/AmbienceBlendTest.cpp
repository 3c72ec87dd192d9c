#include "fx/CharmAmbience.hpp"

#include "AmbienceTestHost.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::testing::AmbienceTestHost;
using velmora::testing::json;

namespace {

// A 200 x 200 image holding an opaque grey square (the "art") over [-40, 40] around the centre; the ambience
// draws with the body frame's origin at the centre and an art rectangle of 148 points.
QImage paintOnArt(CharmAmbience& ambience)
{
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRectF(60, 60, 80, 80), QColor(60, 60, 60));
    p.translate(100, 100);
    ambience.drawOnArt(p, QRectF(-74, -74, 148, 148), 1);
    p.end();
    return image;
}

} // namespace

TEST(AmbienceBlendTest, SourceAtopDestinationOutAndDestinationOver)
{
    AmbienceTestHost fake;
    CharmAmbience ambience(fake.host());

    // Glows light only the art: inside it brightens, outside stays transparent.
    ambience.setCharm(json(R"({"glows":[[0.5,0.5,0.6,3]],"glowColor":"#FF0000"})"));
    QImage glow = paintOnArt(ambience);
    EXPECT_GT(qRed(glow.pixel(100, 100)), 120);
    EXPECT_EQ(qAlpha(glow.pixel(100, 100)), 255);
    EXPECT_EQ(qAlpha(glow.pixel(100, 40)), 0) << "nothing where the art is not";
    EXPECT_EQ(qAlpha(glow.pixel(150, 150)), 0);

    // A blown-out flame erases the painted one: the art's pixels above the wick lose their alpha.
    ambience.setCharm(json(R"({"flames":[[0.5,0.6,0.2]],"tap":"blow"})"));
    ASSERT_TRUE(ambience.ritual());
    fake.now += 0.5;
    QImage blown = paintOnArt(ambience);
    EXPECT_LT(qAlpha(blown.pixel(100, 100 + int(0.6 * 148 - 74) - 10)), 40);
    EXPECT_EQ(qAlpha(blown.pixel(62, 62)), 255) << "far from the flame the art stays";

    // Rays lie behind the art: the art's pixels keep their colour, the space around it gets the rays' light.
    ambience.setCharm(json(R"({"rays":{"n":12,"r":0.6,"color":"#00FF00"}})"));
    QImage rays = paintOnArt(ambience);
    EXPECT_EQ(rays.pixel(100, 100), qRgb(60, 60, 60));
    EXPECT_GT(qAlpha(rays.pixel(100, 50)), 20);
    EXPECT_GT(qGreen(rays.pixel(100, 50)), qRed(rays.pixel(100, 50)));
}
