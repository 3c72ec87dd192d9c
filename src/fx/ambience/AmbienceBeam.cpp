#include "fx/AmbienceElement.hpp"

#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// A lighthouse beam sweeping round its lamp ("beam": [x, y]).
class Beam final : public AmbienceElement {
public:
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const CharmAmbience::Spec& spec = f.spec();
        const double t = f.t;
        const double W = f.w();
        const QPointF at = f.at((*spec.beam)[0], (*spec.beam)[1]);
        const double sn = std::sin(0.9 * t);
        const double cs = std::cos(0.9 * t);
        const double L = 0.42 * W * cs;
        for (int i = 1; i <= 10; ++i) {
            const double u = i / 10.0;
            const QPointF p = at + QPointF(L * u, 0);
            drawPuff(sink, 0xFFF6CD, p, (0.07 * u + 0.02) * W, (1 - 0.8 * u) * 0.6 * std::abs(cs));
            drawPuff(sink, 0xFFFFFF, p, (0.025 * u + 0.01) * W, (1 - u) * 0.5 * std::abs(cs));
        }
        const double j = std::pow(std::max(sn, 0.0), 6);
        drawPuff(sink, 0xFFF6CD, at, (0.06 + 0.1 * j) * W, 0.4 + 0.5 * j);
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceBeam(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.beam.has_value() ? std::make_unique<Beam>() : nullptr;
}

} // namespace velmora
