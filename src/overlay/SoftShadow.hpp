#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

#include <cstdint>

namespace velmora {

// A soft drop shadow of a picture's alpha: `color` where the picture covers, blurred like a Gaussian of
// standard deviation blur / 2 points. The result carries the picture's device pixel ratio and is larger
// by `origin` on every side: draw it at the picture's position + origin + the shadow's offset.
struct SoftShadow {
    QImage image;
    QPointF origin;

    static SoftShadow of(const QImage& picture, double blurPoints, const QColor& color);
};

// Three box blurs in each direction over an 8-bit plane, in place; `sigmaPixels` is the Gaussian's sigma.
void blurAlpha(std::uint8_t* plane, int width, int height, int stride, double sigmaPixels);

} // namespace velmora
