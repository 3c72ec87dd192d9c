#include "overlay/SoftShadow.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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

// One running-sum box pass along a row, through a copy of it.
void boxRow(std::uint8_t* line, int count, int radius, std::vector<std::uint8_t>& copy)
{
    copy.assign(line, line + count);
    const int width = 2 * radius + 1;
    const int scale = (1 << 16) / width;
    int sum = 0;
    for (int i = 0; i <= radius && i < count; ++i)
        sum += copy[size_t(i)];
    for (int i = 0; i < count; ++i) {
        line[i] = std::uint8_t(std::min(255, (sum * scale + (1 << 15)) >> 16));
        const int out = i - radius;
        const int in = i + radius + 1;
        if (out >= 0)
            sum -= copy[size_t(out)];
        if (in < count)
            sum += copy[size_t(in)];
    }
}

// The same down every column at once, row by row, so memory is read in order.
void boxColumns(std::uint8_t* plane, int width, int height, int stride, int radius, std::vector<std::uint8_t>& copy,
                std::vector<int>& sums)
{
    copy.assign(plane, plane + std::ptrdiff_t(stride) * height);
    sums.assign(size_t(width), 0);
    const int scale = (1 << 16) / (2 * radius + 1);
    for (int y = 0; y <= radius && y < height; ++y) {
        const std::uint8_t* row = copy.data() + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x)
            sums[size_t(x)] += row[x];
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = plane + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x)
            out[x] = std::uint8_t(std::min(255, (sums[size_t(x)] * scale + (1 << 15)) >> 16));
        const int leaving = y - radius;
        const int entering = y + radius + 1;
        if (leaving >= 0) {
            const std::uint8_t* row = copy.data() + std::ptrdiff_t(leaving) * stride;
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] -= row[x];
        }
        if (entering < height) {
            const std::uint8_t* row = copy.data() + std::ptrdiff_t(entering) * stride;
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] += row[x];
        }
    }
}

} // namespace

void blurAlpha(std::uint8_t* plane, int width, int height, int stride, double sigmaX, double sigmaY)
{
    if (!plane || width <= 0 || height <= 0)
        return;
    std::vector<std::uint8_t> copy;
    std::vector<int> sums;
    if (sigmaX > 0.2 && std::isfinite(sigmaX)) {
        for (int box : boxesFor(sigmaX)) {
            const int radius = (box - 1) / 2;
            if (radius > 0)
                for (int y = 0; y < height; ++y)
                    boxRow(plane + std::ptrdiff_t(y) * stride, width, radius, copy);
        }
    }
    if (sigmaY > 0.2 && std::isfinite(sigmaY)) {
        for (int box : boxesFor(sigmaY)) {
            const int radius = (box - 1) / 2;
            if (radius > 0)
                boxColumns(plane, width, height, stride, radius, copy, sums);
        }
    }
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
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        std::uint8_t* out = plane.scanLine(y + padY) + padX;
        for (int x = 0; x < source.width(); ++x)
            out[x] = std::uint8_t(qAlpha(in[x]));
    }
    blurAlpha(plane.bits(), w, h, int(plane.bytesPerLine()), sigmaX, sigmaY);

    // Colour the blurred coverage: premultiplied colour times coverage.
    shadow.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    const int ca = color.alpha();
    std::array<QRgb, 256> shade{};
    for (int a = 0; a < 256; ++a) {
        const int alpha = ca * a / 255;
        shade[size_t(a)] = qRgba(color.red() * alpha / 255, color.green() * alpha / 255,
                                 color.blue() * alpha / 255, alpha);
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
