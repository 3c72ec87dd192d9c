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
    // With a separate blur across and down, for a picture that is squashed after the shadow is made.
    static SoftShadow of(const QImage& picture, double blurX, double blurY, const QColor& color);
};

// Three box blurs in each direction over an 8-bit plane, in place; the sigmas are the Gaussian's, in pixels.
void blurAlpha(std::uint8_t* plane, int width, int height, int stride, double sigmaX, double sigmaY);

} // namespace velmora
