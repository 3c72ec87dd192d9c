#include "ui/NewBadge.hpp"

#include "ui/Brand.hpp"

#include <QImage>

#include <gtest/gtest.h>

using namespace velmora;

TEST(NewBadgeTest, CapsuleInRoseFillWithWhiteText)
{
    NewBadge badge;
    EXPECT_EQ(badge.accessibleName(), "New");
    const QSize size = badge.sizeHint();
    // Natural size: the text plus 6 points each side and 2 above and below.
    EXPECT_GT(size.width(), 12 + 10);
    EXPECT_LT(size.width(), 60);
    EXPECT_GE(size.height(), 13);
    EXPECT_LE(size.height(), 20);
    badge.resize(size);
    const QImage image = badge.grab().toImage();
    // Left edge inside the capsule, away from the text: the fill colour; the corner stays clear.
    EXPECT_EQ(image.pixelColor(3, size.height() / 2).rgb(), Brand::roseFill().rgb());
    EXPECT_NE(image.pixelColor(0, 0).rgb(), Brand::roseFill().rgb());
    int white = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            white += image.pixelColor(x, y).lightness() > 240;
    EXPECT_GT(white, 5);
}
