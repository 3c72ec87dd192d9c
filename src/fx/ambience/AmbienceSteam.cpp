#include "fx/AmbienceElement.hpp"

#include "fx/FxData.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Steam that rises while the charm hangs still, and pours during a gurgle ("steam": [x, y, spread, rise,
// alpha]).
class Steam final : public AmbienceElement {
public:
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const State& state = f.state;
        const CharmAmbience::Spec& spec = *state.spec;
        const double t = f.t;
        const double W = f.w();
        const QList<double>& st = *spec.steam;
        const bool gurgle = spec.ritual == QStringLiteral("gurgle") && state.ritualSecondsAt(t) >= 0;
        const double g = gurgle ? 1 : 0;
        const double S = std::max(state.steam, g);
        if (S <= 0.01)
            return;
        const double spread = FxData::clamped(st[2], -2, 2, 0);
        const double rise = FxData::clamped(st[3], -100, 100, 0);
        const double L = 2.6 - g;
        // The interval shrinks with the spread; the spread's own bound keeps a wide source to a few hundred puffs.
        const double Q = 0.12 / std::pow(std::max(spread / 0.12, 1.0), 0.6) / (2 * g + 1);
        const QPointF at = f.at(st[0], st[1]);
        for (double i = std::ceil((t - L) / Q); Q * i <= t; i += 1) {
            const double R = (t - Q * i) / L;
            const double h1 = ambienceHash(i, 1) - 0.5;
            const double h2 = ambienceHash(i, 2);
            const double w = 0.035 * std::sin(2 * pi * h2 + 4.5 * R);
            drawPuff(
                sink, 0xFFFCF6,
                {at.x() + (h1 * spread + (R + 0.4) * w) * W, at.y() - (1.2 - 0.3 * R) * R * rise * W * (1 + 0.6 * g)},
                (0.075 * R + 0.03) * W,
                st[4] * S * (0.5 + 0.3 * g) * std::min(R / 0.15, 1.0) * std::pow(std::max(1 - R, 0.0), 1.5));
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceSteam(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.steam.has_value() ? std::make_unique<Steam>() : nullptr;
}

} // namespace velmora
