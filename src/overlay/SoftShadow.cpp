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

// One running-sum box pass along a line of `count` samples `step` apart.
void boxLine(std::uint8_t* line, int count, std::ptrdiff_t step, int radius, std::vector<std::uint8_t>& scratch)
{
    if (radius <= 0 || count <= 0)
        return;
    scratch.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        scratch[size_t(i)] = line[i * step];
    const int width = 2 * radius + 1;
    const int scaleShift = 16;
    const int scale = (1 << scaleShift) / width;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += (i >= 0 && i < count) ? scratch[size_t(i)] : 0;
    for (int i = 0; i < count; ++i) {
        line[i * step] = std::uint8_t(std::min(255, (sum * scale + (1 << (scaleShift - 1))) >> scaleShift));
        const int out = i - radius;
        const int in = i + radius + 1;
        if (out >= 0)
            sum -= scratch[size_t(out)];
        if (in < count)
            sum += scratch[size_t(in)];
    }
}

} // namespace

void blurAlpha(std::uint8_t* plane, int width, int height, int stride, double sigmaPixels)
{
    if (!plane || width <= 0 || height <= 0 || !(sigmaPixels > 0.2) || !std::isfinite(sigmaPixels))
        return;
    const auto boxes = boxesFor(sigmaPixels);
    std::vector<std::uint8_t> scratch;
    for (int box : boxes) {
        const int radius = (box - 1) / 2;
        for (int y = 0; y < height; ++y)
            boxLine(plane + std::ptrdiff_t(y) * stride, width, 1, radius, scratch);
        for (int x = 0; x < width; ++x)
            boxLine(plane + x, height, stride, radius, scratch);
    }
}

SoftShadow SoftShadow::of(const QImage& picture, double blurPoints, const QColor& color)
{
    SoftShadow shadow;
    if (picture.isNull())
        return shadow;
    const double dpr = picture.devicePixelRatio();
    const double sigma = std::max(0.0, blurPoints) / 2 * dpr;
    const int pad = int(std::ceil(3 * sigma));
    const int w = picture.width() + 2 * pad;
    const int h = picture.height() + 2 * pad;

    QImage plane(w, h, QImage::Format_Alpha8);
    plane.fill(0);
    const QImage source = picture.format() == QImage::Format_ARGB32_Premultiplied
                              ? picture
                              : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        std::uint8_t* out = plane.scanLine(y + pad) + pad;
        for (int x = 0; x < source.width(); ++x)
            out[x] = std::uint8_t(qAlpha(in[x]));
    }
    blurAlpha(plane.bits(), w, h, int(plane.bytesPerLine()), sigma);

    // Colour the blurred coverage: premultiplied colour times coverage.
    shadow.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    const int ca = color.alpha();
    const int cr = color.red() * ca / 255;
    const int cg = color.green() * ca / 255;
    const int cb = color.blue() * ca / 255;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = plane.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(shadow.image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = in[x];
            out[x] = qRgba(cr * a / 255, cg * a / 255, cb * a / 255, ca * a / 255);
        }
    }
    shadow.image.setDevicePixelRatio(dpr);
    shadow.origin = QPointF(-pad / dpr, -pad / dpr);
    return shadow;
}

} // namespace velmora
