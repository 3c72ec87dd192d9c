#include "ui/EmptyCord.hpp"

#include "support/CharmArt.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace velmora;

TEST(EmptyCordTest, GeometryScalesWithTheFrame)
{
    const EmptyCord::Geometry g = EmptyCord::geometry(QSizeF(200, 118));
    EXPECT_DOUBLE_EQ(g.centreX, 100);
    EXPECT_NEAR(g.cordLength, 42.48, 1e-9);
    EXPECT_NEAR(g.pendantRadius, 23.6, 1e-9);
    // The pendant's bottom stays inside the frame.
    EXPECT_NEAR(g.pendantTop + 2 * g.pendantRadius, 97.68, 1e-9);

    const EmptyCord::Geometry empty = EmptyCord::geometry(QSizeF(-5, 0));
    EXPECT_EQ(empty.cordLength, 0);
    EXPECT_EQ(empty.pendantRadius, 0);
}

TEST(EmptyCordTest, PhaseAndPulse)
{
    EXPECT_DOUBLE_EQ(EmptyCord::phaseAt(0), 0);
    EXPECT_NEAR(EmptyCord::phaseAt(0.6), std::numbers::pi / 2, 1e-9);
    EXPECT_NEAR(EmptyCord::phaseAt(2.4 * 1e8 + 1.2), std::numbers::pi, 1e-6);
    EXPECT_EQ(EmptyCord::phaseAt(std::nan("")), 0);
    // Still cord: the pendant fill sits at 0.095; swaying, it pulses between 0.07 and 0.12.
    EXPECT_NEAR(EmptyCord::pendantFillOpacity(0), 0.095, 1e-12);
    EXPECT_NEAR(EmptyCord::pendantFillOpacity(std::numbers::pi / 4), 0.12, 1e-12);
    EXPECT_NEAR(EmptyCord::pendantFillOpacity(3 * std::numbers::pi / 4), 0.07, 1e-12);
}

TEST(EmptyCordTest, StillCordHangsStraightAndSwayTiltsIt)
{
    auto draw = [](double phase) {
        QImage image(200, 118, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        EmptyCord::paint(p, QSizeF(200, 118), phase, Qt::black, QColor(0, 0, 0, 255));
        return image;
    };
    const QImage still = draw(0);
    // The cord runs down the middle column.
    EXPECT_LT(still.pixelColor(100, 30).lightness(), 200);
    EXPECT_EQ(still.pixelColor(90, 30), QColor(Qt::white));

    // At the sway's extreme the cord's foot moves sideways by about sin(5°) · 42 ≈ 3.7 points.
    const QImage tilted = draw(std::numbers::pi / 2);
    EXPECT_GT(tilted.pixelColor(100, 40).lightness(), still.pixelColor(100, 40).lightness());
    EXPECT_LT(tilted.pixelColor(96, 40).lightness(), 230);
}

// Hanging still, the placeholder is its own mirror image about the cord; the cord is drawn at 0.55 of the
// secondary colour, 1.5 points wide.
TEST(EmptyCordTest, StillCordIsSymmetricAndFaint)
{
    QImage image(200, 118, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        EmptyCord::paint(p, QSizeF(200, 118), 0, Qt::black, Qt::black);
    }
    EXPECT_LE(velmora::testing::mirrorGap(image), 3);
    double ink = 0;
    for (int x = 90; x < 110; ++x)
        ink += image.pixelColor(x, 20).alphaF();
    EXPECT_NEAR(ink, 1.5 * 0.55, 0.1);

    // The placeholder view that does not sway draws the same still picture at any moment.
    EmptyCord still(false);
    still.resize(200, 118);
    EXPECT_LE(velmora::testing::mirrorGap(still.grab().toImage()), 4);
}
