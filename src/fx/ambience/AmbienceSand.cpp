#include "fx/AmbienceElement.hpp"

#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Sand running through an hourglass, with its glints ("sand": [x, topY, bottomY], "sandColor").
class Sand final : public AmbienceElement {
public:
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const CharmAmbience::Spec& spec = f.spec();
        const QRectF& art = f.art;
        const double t = f.t;
        const double W = f.w();
        const QList<double>& s = *spec.sand;
        const double X = f.at(s[0], 0).x();
        const double yt = art.top() + s[1] * f.h();
        const double yb = art.top() + s[2] * f.h();
        for (double i = std::ceil((t - 0.32) / 0.012); 0.012 * i <= t; i += 1) {
            const double u = (t - 0.012 * i) / 0.32;
            const double h = (ambienceHash(i, 3) - 0.5) * 0.008;
            drawPuff(sink, spec.sandColor, {X + (u + 0.3) * h * W, yt + (yb - yt) * u * u}, 0.007 * W, 0.95);
        }
        constexpr double glints[3][3] = {{-0.035, 1, 0}, {0, 0, 2.1}, {0.035, 1, 4.2}};
        for (const auto& g : glints) {
            const double v = std::sin(5 * t + g[2]);
            if (v >= 0)
                drawPuff(sink, 0xFFFFFF, {X + g[0] * W, yb + g[1] * 0.006 * W}, 0.014 * W, 0.8 * v);
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceSand(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.sand.has_value() ? std::make_unique<Sand>() : nullptr;
}

} // namespace velmora
