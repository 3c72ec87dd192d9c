#include "platform/AlphaRegion.hpp"

#include <QPainter>
#include <gtest/gtest.h>

using namespace velmora;

TEST(AlphaRegionTest, RegionFromAlphaKeepsOnlyDrawnPixels)
{
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRect(5, 4, 10, 6), QColor(255, 0, 0, 255));
    p.fillRect(QRect(20, 4, 3, 6), QColor(0, 0, 255, 200));
    p.fillRect(QRect(30, 20, 5, 5), QColor(0, 0, 0, 10)); // below the threshold: not drawn
    p.end();

    const QRegion region = regionFromAlpha(image);
    QRegion expected = QRegion(5, 4, 10, 6).united(QRegion(20, 4, 3, 6));
    EXPECT_EQ(region, expected);
    // Identical rows share one band.
    EXPECT_EQ(region.rectCount(), 2);

    // Limited to a part of the image.
    EXPECT_EQ(regionFromAlpha(image, QRect(0, 0, 18, 30)), QRegion(5, 4, 10, 6));
    EXPECT_TRUE(regionFromAlpha(image, QRect(25, 0, 15, 30)).isEmpty());
    // A part beyond the image is cut to it.
    EXPECT_EQ(regionFromAlpha(image, QRect(-10, -10, 26, 200)), QRegion(5, 4, 10, 6));
}

TEST(AlphaRegionTest, RegionFromAlphaOfAShapeWithChangingRows)
{
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QRect(2, 2, 16, 16));
    p.end();
    const QRegion region = regionFromAlpha(image, QRect(), 128);
    int inside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(region.contains(QPoint(x, y)), qAlpha(image.pixel(x, y)) >= 128) << x << "," << y;
            inside += region.contains(QPoint(x, y));
        }
    EXPECT_GT(inside, 150);
}
