#include "fx/AmbienceElement.hpp"

#include "fx/FxData.hpp"

#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Drops that gather, then run down a box ("drops": {box, n}).
class Drops final : public AmbienceElement {
public:
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const CharmAmbience::Spec& spec = f.spec();
        const QRectF& art = f.art;
        const double t = f.t;
        const QJsonObject& drops = *spec.drops;
        const auto box = FxData::floats(drops, QStringLiteral("box"));
        if (!box || box->size() < 4)
            return;
        const int n = count(drops, "n", 6, 60);
        const double x0 = (*box)[0], y0 = (*box)[1], x1 = (*box)[2], y1 = (*box)[3];
        for (int i = 0; i < n; ++i) {
            const double T = 4 + 4 * ambienceHash(i, 9);
            const double P = std::fmod(ambienceHash(i, 10) * T + t, T) / T;
            const double m = std::floor(t / T);
            const double x = x0 + ambienceHash(i + 31 * m, 11) * (x1 - x0);
            const double ys = y0 + ambienceHash(i, 12) * (y1 - y0) * 0.35;
            const double fall = P < 0.7 ? 0 : (P - 0.7) / 0.3;
            const double y = ys + (y1 - ys) * fall * fall;
            const double r = (0.008 + 0.006 * ambienceHash(i, 13)) * f.w();
            const QPointF at = f.at(x, y);
            if (fall > 0)
                drawPuff(sink, 0xFFFFFF, {at.x(), (art.top() + ys * f.h() + at.y()) / 2}, 0.5 * r, 0.25);
            drawPuff(sink, 0xE6F5FF, at, r, 0.5);
            drawPuff(sink, 0xFFFFFF, at - QPointF(0.3 * r, 0.35 * r), 0.35 * r, 0.9);
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceDrops(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.drops.has_value() ? std::make_unique<Drops>() : nullptr;
}

} // namespace velmora
