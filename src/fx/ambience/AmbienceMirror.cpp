#include "fx/AmbienceElement.hpp"

#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// A mirror ball's turning sparkles ("mirror": {c, r}).
class Mirror final : public AmbienceElement {
public:
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const CharmAmbience::Spec& spec = f.spec();
        const double t = f.t;
        const QJsonObject& mirror = *spec.mirror;
        const QList<double> centre = list(mirror, "c", 2, {0.5, 0.55});
        const double R = number(mirror, "r", 0.35) * f.w();
        const QPointF at = f.at(centre[0], centre[1]);
        constexpr std::uint32_t colors[4] = {0xFFFFFF, 0xFFD2F0, 0xC8E6FF, 0xFFF0C8};
        for (int E = -3; E <= 3; ++E) {
            const double sE = std::sin(0.38 * E);
            const double cE = std::cos(0.38 * E);
            const double rowY = at.y() + sE * R;
            for (int i = 0; i < 10; ++i) {
                const double a = 2 * pi * i / 10 + 0.9 * t + 0.3 * E;
                const double v = std::cos(a) * cE;
                if (v < 0.93)
                    continue;
                const double k = (v - 0.93) / 0.07;
                const double x = at.x() + std::sin(a) * cE * R;
                star(sink, x, rowY, 0.16 * R * k, k);
                drawPuff(sink, colors[((E + i) % 4 + 4) % 4], {x, rowY}, 0.12 * R, 0.5 * k);
            }
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceMirror(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.mirror.has_value() ? std::make_unique<Mirror>() : nullptr;
}

} // namespace velmora
