#include "fx/AmbienceElement.hpp"

#include "fx/FxData.hpp"

#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Bubbles rising through a box and bursting at its top ("bubbles": {box, rate, r, color}).
class Bubbles final : public AmbienceElement {
public:
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const CharmAmbience::Spec& spec = f.spec();
        const QRectF& art = f.art;
        const double c = f.c;
        const double t = f.t;
        const QJsonObject& bubbles = *spec.bubbles;
        const auto box = FxData::floats(bubbles, QStringLiteral("box"));
        if (!box || box->size() < 4)
            return;
        // At most 100 a second, so a huge or negative rate never loops without end.
        const double rate = FxData::clamped(number(bubbles, "rate", 5), 0, 100, 0);
        if (!(rate > 0))
            return;
        const double R = number(bubbles, "r", 0.012) * art.width();
        const std::uint32_t color = colour(bubbles, "color", 0xFFFFFF);
        const double x0 = (*box)[0], y0 = (*box)[1], x1 = (*box)[2], y1 = (*box)[3];
        for (double i = std::ceil((t - 1.6) * rate); i / rate <= t; i += 1) {
            const double u = (t - i / rate) / 1.6;
            const double x =
                (art.left() + (x0 + ambienceHash(i, 4) * (x1 - x0)) * art.width()) * c + 0.8 * R * std::sin(9 * u + i);
            const double y = art.top() + (y1 + (y0 - y1) * u) * art.height();
            const double s = (0.8 + 0.4 * u) * (0.6 + 0.6 * ambienceHash(i, 5)) * R;
            if (u > 0.93) {
                drawPuff(sink, color, {x, y}, 2.2 * s, (1 - (u - 0.93) / 0.07) * 0.5);
            } else {
                drawPuff(sink, color, {x, y}, s, 0.65);
                drawPuff(sink, 0xFFFFFF, {x - 0.3 * s, y - 0.3 * s}, 0.4 * s, 0.95);
            }
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceBubbles(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.bubbles.has_value() ? std::make_unique<Bubbles>() : nullptr;
}

} // namespace velmora
