#include "fx/AmbienceElement.hpp"

#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// A drop that swells, falls and splashes ("drip": [x, y, landY]).
class Drip final : public AmbienceElement {
public:
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const CharmAmbience::Spec& spec = f.spec();
        const QRectF& art = f.art;
        const double t = f.t;
        const double W = f.w();
        const QList<double>& d = *spec.drip;
        const QPointF at = f.at(d[0], d[1]);
        const double X = at.x();
        const double Y = at.y();
        const double yl = art.top() + d[2] * f.h();
        const double P = std::fmod(t, 1.3) / 1.3;
        if (P < 0.75) {
            const double r = (0.004 + 0.011 * P / 0.75) * W;
            drawPuff(sink, 0x462412, {X, Y + 0.8 * r}, 1.6 * r, 0.95);
            drawPuff(sink, 0xFFFFFF, {X - 0.3 * r, Y + 0.5 * r}, 0.45 * r, 0.6);
        } else if (P < 0.88) {
            const double q = (P - 0.75) / 0.13;
            const double y = Y + (yl - Y) * q * q;
            const double r = 0.012 * W;
            drawPuff(sink, 0x462412, {X, y}, 1.5 * r, 0.95);
            drawPuff(sink, 0xFFFFFF, {X - 0.3 * r, y - 0.3 * r}, 0.4 * r, 0.6);
        } else {
            const double q = (P - 0.88) / 0.12;
            drawPuff(sink, 0xFFE6C8, {X, yl}, (0.01 + 0.04 * q) * W, (1 - q) * 0.5);
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceDrip(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.drip.has_value() ? std::make_unique<Drip>() : nullptr;
}

} // namespace velmora
