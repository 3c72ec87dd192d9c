#include "overlay/SoftShadow.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// Box widths whose three passes approximate a Gaussian of the given sigma.
std::array<int, 3> boxesFor(double sigma)
{
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4);
    const int lowerCount = int(std::lround(m));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i)
        sizes[size_t(i)] = i < lowerCount ? lower : upper;
    return sizes;
}

// One running-sum box pass down every column at once, row by row, so memory is read in order and the inner
// loops vectorise. Values outside the plane count as 0. `Sum` must hold 255 times the box width.
template <typename Sum>
void boxColumns(std::uint8_t* plane, int width, int height, int stride, int radius, std::vector<std::uint8_t>& copy,
                std::vector<Sum>& sums)
{
    copy.assign(plane, plane + std::ptrdiff_t(stride) * height);
    sums.assign(size_t(width), 0);
    // scale * sum never exceeds 255 << 16, so the result needs no clamping.
    const std::uint32_t scale = (1u << 16) / std::uint32_t(2 * radius + 1);
    // Restrict-qualified: a byte pointer may alias the sums as far as the compiler knows, which keeps it from
    // vectorising these loops.
    Sum* __restrict sum = sums.data();
    const std::uint8_t* __restrict source = copy.data();
    for (int y = 0; y <= radius && y < height; ++y) {
        const std::uint8_t* __restrict row = source + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x)
            sum[x] = Sum(sum[x] + row[x]);
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* __restrict out = plane + std::ptrdiff_t(y) * stride;
        if constexpr (sizeof(Sum) == 2) {
            // (p + 2^15) >> 16 is the product's high half plus the top bit of its low half: two 16-bit
            // multiplies. The compiler widens them to 32 bits on its own, so SSE2 does eight at a time here.
            const auto scale16 = std::uint16_t(scale);
            int x = 0;
#ifdef __SSE2__
            const __m128i factor = _mm_set1_epi16(std::int16_t(scale16));
            for (; x + 8 <= width; x += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + x));
                const __m128i rounded =
                    _mm_add_epi16(_mm_mulhi_epu16(v, factor), _mm_srli_epi16(_mm_mullo_epi16(v, factor), 15));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(rounded, rounded));
            }
#endif
            for (; x < width; ++x) {
                const auto high = std::uint16_t((std::uint32_t(sum[x]) * scale16) >> 16);
                const auto low = std::uint16_t(sum[x] * scale16);
                out[x] = std::uint8_t(high + (low >> 15));
            }
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = std::uint8_t((std::uint32_t(sum[x]) * scale + (1u << 15)) >> 16);
        }
        const int leaving = y - radius;
        const int entering = y + radius + 1;
        const std::uint8_t* __restrict left = leaving >= 0 ? source + std::ptrdiff_t(leaving) * stride : nullptr;
        const std::uint8_t* __restrict come = entering < height ? source + std::ptrdiff_t(entering) * stride : nullptr;
        if (left && come) {
            for (int x = 0; x < width; ++x)
                sum[x] = Sum(sum[x] + come[x] - left[x]);
        } else if (left) {
            for (int x = 0; x < width; ++x)
                sum[x] = Sum(sum[x] - left[x]);
        } else if (come) {
            for (int x = 0; x < width; ++x)
                sum[x] = Sum(sum[x] + come[x]);
        }
    }
}

// Three box passes down the columns of a plane, with 16-bit sums (twice the lanes) when the boxes allow.
void boxesDown(std::uint8_t* plane, int width, int height, int stride, double sigma, std::vector<std::uint8_t>& copy)
{
    const std::array<int, 3> boxes = boxesFor(sigma);
    const bool narrow = *std::max_element(boxes.begin(), boxes.end()) * 255 <= 0xffff;
    std::vector<std::uint16_t> narrowSums;
    std::vector<std::uint32_t> wideSums;
    for (int box : boxes) {
        const int radius = (box - 1) / 2;
        if (radius <= 0)
            continue;
        if (narrow)
            boxColumns(plane, width, height, stride, radius, copy, narrowSums);
        else
            boxColumns(plane, width, height, stride, radius, copy, wideSums);
    }
}

// A wide blur made at half resolution and brought back up bilinearly, in place: a blur that wide keeps nothing
// finer than the half grid, and the half plane has a quarter of the pixels.
void halfBlur(std::uint8_t* plane, int width, int height, int stride, double sigmaX, double sigmaY)
{
    const int hw = (width + 1) / 2, hh = (height + 1) / 2;
    std::vector<std::uint8_t> half(size_t(hw) * size_t(hh));
    for (int y = 0; y < hh; ++y) {
        const std::uint8_t* r0 = plane + std::ptrdiff_t(2 * y) * stride;
        const std::uint8_t* r1 = 2 * y + 1 < height ? r0 + stride : nullptr;
        std::uint8_t* out = half.data() + size_t(y) * size_t(hw);
        for (int x = 0; x < hw; ++x) {
            const int x0 = 2 * x, x1 = 2 * x + 1;
            int sum = r0[x0] + (x1 < width ? r0[x1] : 0);
            if (r1)
                sum += r1[x0] + (x1 < width ? r1[x1] : 0);
            out[x] = std::uint8_t((sum + 2) / 4);
        }
    }
    blurAlpha(half.data(), hw, hh, hw, sigmaX / 2, sigmaY / 2);
    // Pixel x of the full grid lies at x / 2 - 1/4 on the half grid: between half pixels x / 2 and its neighbour
    // towards it, weighted 3 : 1.
    std::vector<int> nearX(static_cast<size_t>(width)), farX(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        nearX[size_t(x)] = std::min(x / 2, hw - 1);
        farX[size_t(x)] = std::clamp(x % 2 == 0 ? x / 2 - 1 : x / 2 + 1, 0, hw - 1);
    }
    for (int y = 0; y < height; ++y) {
        const int ny = std::min(y / 2, hh - 1);
        const int fy = std::clamp(y % 2 == 0 ? y / 2 - 1 : y / 2 + 1, 0, hh - 1);
        const std::uint8_t* rn = half.data() + size_t(ny) * size_t(hw);
        const std::uint8_t* rf = half.data() + size_t(fy) * size_t(hw);
        std::uint8_t* out = plane + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            const size_t n = size_t(nearX[size_t(x)]), f = size_t(farX[size_t(x)]);
            out[x] = std::uint8_t((9 * rn[n] + 3 * (rn[f] + rf[n]) + rf[f] + 8) / 16);
        }
    }
}

} // namespace

void blurAlpha(std::uint8_t* plane, int width, int height, int stride, double sigmaX, double sigmaY)
{
    if (!plane || width <= 0 || height <= 0)
        return;
    std::vector<std::uint8_t> copy;
    if (sigmaX > 0.2 && std::isfinite(sigmaX)) {
        // Across: the same column passes over the transposed plane, which is several times faster than a
        // running sum along each row (that one cannot vectorise) and gives the same values.
        std::vector<std::uint8_t> turned(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = plane + std::ptrdiff_t(y) * stride;
            for (int x = 0; x < width; ++x)
                turned[size_t(x) * size_t(height) + size_t(y)] = row[x];
        }
        boxesDown(turned.data(), height, width, height, sigmaX, copy);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = plane + std::ptrdiff_t(y) * stride;
            for (int x = 0; x < width; ++x)
                row[x] = turned[size_t(x) * size_t(height) + size_t(y)];
        }
    }
    if (sigmaY > 0.2 && std::isfinite(sigmaY))
        boxesDown(plane, width, height, stride, sigmaY, copy);
}

SoftShadow SoftShadow::of(const QImage& picture, double blurPoints, const QColor& color)
{
    return of(picture, blurPoints, blurPoints, color);
}

SoftShadow SoftShadow::of(const QImage& picture, double blurX, double blurY, const QColor& color)
{
    SoftShadow shadow;
    if (picture.isNull() || !std::isfinite(blurX) || !std::isfinite(blurY))
        return shadow;
    const double dpr = picture.devicePixelRatio();
    const double sigmaX = std::clamp(blurX, 0.0, 200.0) / 2 * dpr;
    const double sigmaY = std::clamp(blurY, 0.0, 200.0) / 2 * dpr;
    const int padX = int(std::ceil(3 * sigmaX));
    const int padY = int(std::ceil(3 * sigmaY));
    const int w = picture.width() + 2 * padX;
    const int h = picture.height() + 2 * padY;

    QImage plane(w, h, QImage::Format_Alpha8);
    plane.fill(0);
    const QImage source = picture.format() == QImage::Format_ARGB32_Premultiplied
                              ? picture
                              : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sourceW = source.width(), sourceH = source.height(); // read once, not per pixel
    for (int y = 0; y < sourceH; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        std::uint8_t* out = plane.scanLine(y + padY) + padX;
        for (int x = 0; x < sourceW; ++x)
            out[x] = std::uint8_t(qAlpha(in[x]));
    }
    if (sigmaX >= 4 && sigmaY >= 4)
        halfBlur(plane.bits(), w, h, int(plane.bytesPerLine()), sigmaX, sigmaY);
    else
        blurAlpha(plane.bits(), w, h, int(plane.bytesPerLine()), sigmaX, sigmaY);

    // Colour the blurred coverage: premultiplied colour times coverage.
    shadow.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    const int ca = color.alpha();
    std::array<QRgb, 256> shade{};
    for (int a = 0; a < 256; ++a) {
        const int alpha = ca * a / 255;
        shade[size_t(a)] =
            qRgba(color.red() * alpha / 255, color.green() * alpha / 255, color.blue() * alpha / 255, alpha);
    }
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = plane.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(shadow.image.scanLine(y));
        for (int x = 0; x < w; ++x)
            out[x] = shade[in[x]];
    }
    shadow.image.setDevicePixelRatio(dpr);
    shadow.origin = QPointF(-padX / dpr, -padY / dpr);
    return shadow;
}

} // namespace velmora
