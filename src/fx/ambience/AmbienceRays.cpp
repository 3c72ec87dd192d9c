#include "fx/AmbienceElement.hpp"

#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Rays of light turning behind the art ("rays": {at, r, n, color, speed}).
class Rays final : public AmbienceElement {
public:
    std::optional<AmbienceBlend> onArtBlend() const override { return AmbienceBlend::destinationOver; }
    bool drawsOnArt(const State&, double) const override { return true; }
    bool keepsCoverage(const State&, double) const override { return false; }
    // Behind the art.
    void drawOnArt(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const double t = f.t;
        const double W = f.w();
        const QJsonObject& rays = *f.state.spec->rays;
        const QList<double> centre = list(rays, "at", 2, {0.5, 0.5});
        const double R = number(rays, "r", 0.45) * W;
        const int n = count(rays, "n", 12, 64);
        const std::uint32_t color = colour(rays, "color", 0xFFD278);
        const double speed = number(rays, "speed", 0.15);
        const QPointF at = f.at(centre[0], centre[1]);
        for (int k = 0; k < n; ++k) {
            const double a = 2 * pi * k / n + speed * t;
            const double l = 0.8 + 0.2 * std::sin(1.3 * t + k);
            for (int j = 1; j <= 6; ++j) {
                const double u = j / 6.0;
                const double d = (0.55 + 0.55 * u) * R * l;
                drawPuff(sink, color, at + QPointF(std::cos(a) * d, std::sin(a) * d), (0.13 - 0.06 * u) * R,
                         (1 - 0.8 * u) * 0.5);
            }
        }
        if (R > 0)
            drawPuff(sink, color, at, 1.2 * R, 0.35);
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceRays(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.rays.has_value() ? std::make_unique<Rays>() : nullptr;
}

} // namespace velmora
