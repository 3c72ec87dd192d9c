#include "fx/AmbienceElement.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// A swirl of coloured mist ("mist": {c, rx, ry, color}).
class Mist final : public AmbienceElement {
public:
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const State& state = f.state;
        const CharmAmbience::Spec& spec = *state.spec;
        const double t = f.t;
        const QJsonObject& mist = *spec.mist;
        const QList<double> centre = list(mist, "c", 2, {0.5, 0.5});
        const double RX = number(mist, "rx", 0.25) * f.w();
        const double RY = number(mist, "ry", 0.17) * f.h();
        const std::uint32_t color = colour(mist, "color", 0xC8B4FF);
        const QPointF at = f.at(centre[0], centre[1]);
        const double spin = state.mistPhase;
        const double s = 0.45 * std::min(RX, RY);
        for (int i = 0; i <= 8; ++i) {
            const double a = 0.7 * i + (0.1 * i + 0.7) * spin;
            const double d = 0.25 + 0.5 * ambienceHash(i, 14);
            drawPuff(sink, color, at + QPointF(std::cos(a) * RX * d, std::sin(0.8 * a) * RY * d), s,
                     0.22 + 0.1 * std::sin(i + 1.7 * t));
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceMist(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.mist.has_value() ? std::make_unique<Mist>() : nullptr;
}

} // namespace velmora
