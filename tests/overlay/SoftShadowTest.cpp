#include "overlay/SoftShadow.hpp"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace velmora;

namespace {

// The blur written the plain way: three boxes along each row, then down each column, each output summed afresh,
// values outside the plane counting as 0, rounded to the nearest byte. The box widths follow the same rule as
// the code (three boxes whose variances add up to sigma squared): what is checked is the passes.
std::vector<int> boxes(double sigma)
{
    const double ideal = std::sqrt(4 * sigma * sigma + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const int count = int(std::lround((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4)));
    std::vector<int> out;
    for (int i = 0; i < 3; ++i)
        out.push_back(i < count ? lower : lower + 2);
    return out;
}

void referenceBlur(std::vector<std::uint8_t>& plane, int w, int h, double sx, double sy)
{
    auto pass = [&](int box, bool across) {
        const int r = (box - 1) / 2;
        if (r <= 0)
            return;
        const std::vector<std::uint8_t> in = plane;
        const int lines = across ? h : w;
        const int length = across ? w : h;
        for (int line = 0; line < lines; ++line) {
            for (int i = 0; i < length; ++i) {
                int sum = 0;
                for (int k = std::max(0, i - r); k <= std::min(length - 1, i + r); ++k)
                    sum += in[size_t(across ? line * w + k : k * w + line)];
                const int v = int(std::lround(std::floor((sum * ((1 << 16) / box) + (1 << 15)) / 65536.0)));
                plane[size_t(across ? line * w + i : i * w + line)] = std::uint8_t(std::min(255, v));
            }
        }
    };
    for (int b : boxes(sx))
        pass(b, true);
    for (int b : boxes(sy))
        pass(b, false);
}

TEST(SoftShadowTest, BlurMatchesThePlainBoxBlur)
{
    struct Case {
        int w, h;
        double sx, sy;
    };
    // Odd sizes (no whole vector), boxes wider than the plane, unequal sigmas, and a sigma whose boxes need
    // 32-bit sums.
    const Case cases[] = {{37, 23, 5.5, 5}, {5, 40, 11, 2}, {64, 9, 1.2, 7.3}, {300, 6, 140, 0.8}};
    std::mt19937 random(7);
    for (const Case& t : cases) {
        std::vector<std::uint8_t> plane(size_t(t.w) * size_t(t.h));
        for (auto& v : plane)
            v = std::uint8_t(random() % 4 == 0 ? 255 : random() % 256);
        std::vector<std::uint8_t> want = plane;
        referenceBlur(want, t.w, t.h, t.sx, t.sy);
        blurAlpha(plane.data(), t.w, t.h, t.w, t.sx, t.sy);
        EXPECT_EQ(plane, want) << t.w << "x" << t.h << " " << t.sx << " " << t.sy;
    }
}

TEST(SoftShadowTest, BlurKeepsToItsRowsWhenTheStrideIsWider)
{
    const int w = 20, h = 12, stride = 32;
    std::vector<std::uint8_t> packed(size_t(w) * h);
    std::mt19937 random(3);
    for (auto& v : packed)
        v = std::uint8_t(random() % 256);
    std::vector<std::uint8_t> plane(size_t(stride) * h, 77); // 77 marks the padding past each row
    for (int y = 0; y < h; ++y)
        std::copy_n(packed.begin() + y * w, w, plane.begin() + y * stride);
    referenceBlur(packed, w, h, 3, 2.5);
    blurAlpha(plane.data(), w, h, stride, 3, 2.5);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < stride; ++x) {
            const int want = x < w ? packed[size_t(y * w + x)] : 77;
            ASSERT_EQ(plane[size_t(y * stride + x)], want) << x << "," << y;
        }
    }
}

} // namespace
