#include "fx/AmbienceElement.hpp"

#include "fx/FxData.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// A sparkling trail left on the canvas behind a moving charm ("trail": {at, colors}); its points stay where
// they were dropped while the charm moves on.
class Trail final : public AmbienceElement {
public:
    // It animates while its points last.
    bool moves() const override { return false; }

    void step(State& state, double dt) const override
    {
        for (CharmAmbience::TrailPoint& p : state.trail)
            p.age += dt;
        std::erase_if(state.trail, [](const CharmAmbience::TrailPoint& p) { return p.age > 0.7; });
        state.debt += std::hypot(state.vel.x(), state.vel.y()) / 12 * dt;
        const QJsonObject& object = *state.spec->trail;
        const QList<double> at = list(object, "at", 2, {0.5, 0.2});
        const QList<std::uint32_t> colors =
            FxData::colors(object, QStringLiteral("colors"), QList<std::uint32_t>{0xFFFFFF, 0xFFDC8C})
                .value_or(QList<std::uint32_t>{0xFFFFFF});
        while (state.debt >= 1 && state.trail.size() < CharmAmbience::maxTrail) {
            state.debt -= 1;
            const QPointF p = state.host.screenPoint ? state.host.screenPoint(at[0], at[1]) : QPointF();
            const auto pick = std::min(qsizetype(state.rand() * double(colors.size())), colors.size() - 1);
            state.trail.push_back({p.x() + (state.rand() * 6 - 3), p.y() + (state.rand() * 6 - 3), 0, colors[pick]});
        }
        state.debt = std::min(state.debt, 2.0);
    }

    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const State& state = f.state;
        const double W = f.w();
        for (std::size_t j = 0; j < state.trail.size(); ++j) {
            const CharmAmbience::TrailPoint& point = state.trail[j];
            const QPointF p =
                state.host.toBody ? state.host.toBody(QPointF(point.x, point.y)) : QPointF(point.x, point.y);
            const double fr = 1 - point.age / 0.7;
            drawPuff(sink, point.color, p, 0.03 * W * fr, 0.6 * fr);
            if (j % 3 == 0)
                star(sink, p.x(), p.y(), 0.035 * W * fr, fr);
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceTrail(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.trail ? std::make_unique<Trail>() : nullptr;
}

} // namespace velmora
