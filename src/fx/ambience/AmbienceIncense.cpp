#include "fx/AmbienceElement.hpp"

#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Glowing incense tips and their smoke ("incense": rows [x, y]).
class Incense final : public AmbienceElement {
public:
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const CharmAmbience::Spec& spec = f.spec();
        const double t = f.t;
        const double W = f.w();
        for (int n = 0; n < int(spec.incense.size()); ++n) {
            const QPointF at = f.at(spec.incense[n][0], spec.incense[n][1]);
            drawPuff(sink, 0xFF6E28, at, 0.012 * W, 0.7 + 0.3 * std::sin(2 * n + 2.3 * t));
            for (double i = std::ceil((t - 3.2) / 0.09); 0.09 * i <= t; i += 1) {
                const double R = (t - 0.09 * i) / 3.2;
                const double w = std::sin(9 * R + 2.1 * n);
                drawPuff(sink, 0x969CAA,
                         {at.x() + 0.03 * w * R * W + 0.02 * R * std::sin(0.7 * t + n) * W, at.y() - 0.42 * R * W},
                         (0.03 * R + 0.008) * W, (1 - R) * std::min(R / 0.08, 1.0) * 0.6);
            }
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceIncense(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return !spec.incense.isEmpty() ? std::make_unique<Incense>() : nullptr;
}

} // namespace velmora
