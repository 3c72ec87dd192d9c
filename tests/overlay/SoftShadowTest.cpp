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
    const int count =
        int(std::lround((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4)));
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

// A wide shadow is blurred on a half grid and brought back up: within two levels of the full blur of the same
// picture, its edges where they were, for a disc and for a thin bar at odd offsets, at the widths the canvas uses.
TEST(SoftShadowTest, WideShadowMatchesTheFullBlur)
{
    const QColor color = QColor::fromRgbF(0, 0, 0, 0.3f);
    for (const double blur : {10.0, 14.0, 20.0}) {
        for (const bool bar : {false, true}) {
            QImage picture(121, 97, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            {
                QPainter p(&picture);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                if (bar)
                    p.drawRect(QRectF(37.5, 11, 3, 70));
                else
                    p.drawEllipse(QRectF(23.25, 17.5, 71, 59));
            }
            const SoftShadow shadow = SoftShadow::of(picture, blur, color);
            const int pad = int(std::ceil(3 * blur / 2));
            ASSERT_EQ(shadow.image.width(), picture.width() + 2 * pad);
            ASSERT_EQ(shadow.image.height(), picture.height() + 2 * pad);
            const int w = shadow.image.width(), h = shadow.image.height();
            std::vector<std::uint8_t> plane(size_t(w) * size_t(h), 0);
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    plane[size_t((y + pad) * w + x + pad)] = std::uint8_t(qAlpha(picture.pixel(x, y)));
            referenceBlur(plane, w, h, blur / 2, blur / 2);
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int want = color.alpha() * plane[size_t(y * w + x)] / 255;
                    worst = std::max(worst, std::abs(qAlpha(shadow.image.pixel(x, y)) - want));
                }
            EXPECT_LE(worst, 2) << "blur " << blur << (bar ? " bar" : " disc");
        }
    }
}
