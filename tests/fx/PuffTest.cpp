#include "fx/Puff.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

struct Pixel {
    int r, g, b, a;
};

// Reads bytes in the order red, green, blue, alpha at four bytes a pixel, which holds for the
// RGBA8888 formats only. There is no bounds check, so x and y must lie inside the image.
Pixel at(const QImage& image, int x, int y)
{
    const uchar* p = image.constScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(PuffTest, SpriteIsCachedPerColour)
{
    const QImage first = Puff::image(0xFF9A3C);
    ASSERT_FALSE(first.isNull());
    const QImage again = Puff::image(0xFF9A3C);
    EXPECT_EQ(first.cacheKey(), again.cacheKey()) << "the second request is the cached image, not a new render";
    EXPECT_NE(Puff::image(0x72A8FF).cacheKey(), first.cacheKey());
}

TEST(PuffTest, SpriteIsAPremultipliedRadialFade)
{
    const QImage sprite = Puff::image(0xFF9A3C);
    ASSERT_EQ(sprite.size(), QSize(64, 64));
    EXPECT_EQ(sprite.format(), QImage::Format_RGBA8888_Premultiplied);

    const Pixel centre = at(sprite, 32, 32);
    EXPECT_GE(centre.a, 240);
    // Premultiplied: each channel is the colour's byte times the alpha.
    EXPECT_NEAR(centre.r, 0xFF * centre.a / 255.0, 2);
    EXPECT_NEAR(centre.g, 0x9A * centre.a / 255.0, 2);
    EXPECT_NEAR(centre.b, 0x3C * centre.a / 255.0, 2);

    // At 0.45 of the radius the alpha is about 110.
    const Pixel mid = at(sprite, 32 + 14, 32);
    // The centre of pixel (46, 32) lies 14.5 across and 0.5 down from the middle, about 14.5 / 32
    // = 0.453 of the radius; the tolerance covers that offset and rounding.
    EXPECT_NEAR(mid.a, 110, 12);

    // At the rim and beyond, nothing: the corners are fully transparent, colour included.
    for (const auto& [px, py] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}}) {
        const Pixel p = at(sprite, px, py);
        EXPECT_EQ(p.a, 0) << px << "," << py;
        EXPECT_EQ(p.r + p.g + p.b, 0) << px << "," << py;
    }
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Distances run from pixel centres, hence the 0.5, to the sprite's middle at (32, 32).
            // Pixel (0, 0) is about 44.5 away, well outside the radius of 32.
            if (std::hypot(x + 0.5 - 32, y + 0.5 - 32) >= 32.0) {
                ASSERT_EQ(at(sprite, x, y).a, 0) << x << "," << y;
            }
        }
    }

    // The alpha never rises away from the centre along a radius.
    int previous = 256;
    // Alpha is at most 255, so starting previous at 256 lets the first pixel pass.
    for (int x = 32; x < 64; ++x) {
        const int a = at(sprite, x, 32).a;
        EXPECT_LE(a, previous) << x;
        previous = a;
    }
}

TEST(PuffTest, OnlyTheLowTwentyFourBitsPaint)
{
    const QImage low = Puff::image(0x00336699);
    const QImage high = Puff::image(0xFF336699);
    ASSERT_FALSE(high.isNull());
    // Compares the pixels rather than the cache keys, so it holds whether or not the two requests
    // share a cache entry.
    EXPECT_EQ(low, high);
}

TEST(PuffTest, MixBlendsPerChannel)
{
    struct Case {
        std::uint32_t a, b;
        double t;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 0.5, 0x808080}, // 127.5 rounds away from zero
        {0x123456, 0xABCDEF, 0.0, 0x123456},      {0x123456, 0xABCDEF, 1.0, 0xABCDEF},
        {0xFF0000, 0x0000FF, 0.25, 0xBF0040},                                           // 191.25 and 63.75
        {0xFF9A3C, 0xFFF4DC, 0.1, 0xFFA34C},      {0x000000, 0xFFFFFF, -1.0, 0x000000}, // clamped
        {0x000000, 0xFFFFFF, 2.0, 0xFFFFFF},      {0x102030, 0xFFFFFF, NAN, 0x102030},
        {0x000000, 0xFFFFFF, INFINITY, 0x000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Puff::mix(c.a, c.b, c.t), c.expected) << std::hex << c.a << " " << c.b << " " << c.t;
}
