#include "fx/AmbienceElement.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Halos that flicker or pulse on the art ("glows": rows [x, y, r, a], "glowColor", "glowPulse").
class Glows final : public AmbienceElement {
public:
    std::optional<AmbienceBlend> onArtBlend() const override { return AmbienceBlend::sourceAtop; }
    bool drawsOnArt(const State&, double) const override { return true; }
    void drawOnArt(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const CharmAmbience::Spec& s = *f.state.spec;
        const double t = f.t;
        const double W = f.w();
        for (int i = 0; i < int(s.glows.size()); ++i) {
            const QList<double>& g = s.glows[i];
            const double strength = s.glowPulse
                                        ? 0.7 + 0.3 * std::sin(1.3 * i + 1.6 * t)
                                        : 0.75 + 0.12 * std::sin(9.1 * t + i) + 0.05 * std::sin(31.7 * t + 3 * i)
                                              + 0.08 * std::sin(17.3 * t + 2 * i)
                                              - 0.72 * std::max(std::sin(1.3 * t + i) - 0.85, 0.0);
            const double a = strength * g[3] * 0.3;
            const double r = g[2] * W;
            const QPointF at = f.at(g[0], g[1]);
            drawPuff(sink, s.glowColor, at, 1.2 * r, 0.6 * a);
            drawPuff(sink, 0xFFF0D2, at, 0.6 * r, 0.7 * a);
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceGlows(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return !spec.glows.isEmpty() ? std::make_unique<Glows>() : nullptr;
}

} // namespace velmora
