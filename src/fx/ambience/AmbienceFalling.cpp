#include "fx/AmbienceElement.hpp"

#include "fx/FxData.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Motes that are made at a rate that rises with the charm's speed, drift and fade: petals that tumble down from
// a box, or embers that rise from a point ("petals": {box, rate, color}, "embers": {at, spread, rate, color}).
class Falling final : public AmbienceElement {
public:
    explicit Falling(bool petals) : petals_(petals) {}

    Motes motes() const override { return Motes::falling; }

    void step(State& state, double dt) const override
    {
        const QJsonObject& object = this->object(state);
        const double rate = FxData::clamped(number(object, "rate", petals_ ? 0.5 : 4), 0, 1000, 0);
        state.debt += (6 * state.flutter + 1) * rate * dt;
        while (state.debt >= 1 && state.motes->size() < CharmAmbience::maxMotes) {
            state.debt -= 1;
            CharmAmbience::Mote mote;
            if (petals_) {
                const QList<double> box = list(object, "box", 4, {0.3, 0.3, 0.7, 0.5});
                mote.x = box[0] + state.rand() * (box[2] - box[0]);
                mote.y = box[1] + state.rand() * (box[3] - box[1]);
                mote.vx = (state.rand() - 0.5) * 0.05;
                mote.vy = 0.03;
                mote.life = 2.5 + state.rand();
            } else {
                const QList<double> at = list(object, "at", 2, {0.5, 0.5});
                const double spread = FxData::clamped(number(object, "spread", 0.08), -10, 10, 0.08);
                mote.x = at[0] + spread * (state.rand() - 0.5);
                mote.y = at[1] + 0.5 * spread * (state.rand() - 0.5);
                mote.vx = (state.rand() - 0.5) * 0.04;
                mote.vy = -0.08 - 0.06 * state.rand();
                mote.life = 1.2 + 0.8 * state.rand();
            }
            mote.seed = state.rand();
            state.motes->push_back(mote);
        }
        state.debt = std::min(state.debt, 1.0);

        const double k = petals_ ? 0.06 : 0.03;
        const bool petals = petals_;
        std::erase_if(*state.motes, [&](CharmAmbience::Mote& m) {
            m.age += dt;
            if (m.age >= m.life)
                return true;
            m.x += (m.vx + k * std::sin(3 * m.age + 10 * m.seed)) * dt;
            m.y += m.vy * dt;
            if (petals)
                m.vy = std::min(m.vy + 0.04 * dt, 0.09);
            return false;
        });
    }

    // Every mote, fading in and out.
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const State& state = f.state;
        if (!state.motes)
            return;
        const double W = f.w();
        const std::uint32_t color = colour(object(state), "color", petals_ ? 0xFFBED2 : 0xFF9632);
        for (const CharmAmbience::Mote& m : *state.motes) {
            const double fade = std::min(m.age / 0.2, 1.0) * std::min((m.life - m.age) / 0.6, 1.0);
            const QPointF at = f.at(m.x, m.y);
            if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
                continue;
            if (petals_) {
                const double e = 0.017 * W * std::abs(std::cos(6 * m.seed + 4 * m.age)) + 0.6;
                sink.save();
                sink.translate(at);
                sink.rotate((90 * m.age + 360 * m.seed) * pi / 180);
                sink.fillEllipse(QRectF(-0.03 * W, -e, 0.06 * W, 2 * e), rgbaOf(color, fade * 230 / 255));
                sink.restore();
            } else {
                drawPuff(sink, color, at, 0.018 * W, 0.9 * fade);
                drawPuff(sink, 0xFFF0C8, at, 0.006 * W, fade);
            }
        }
    }

private:
    const QJsonObject& object(const State& state) const { return petals_ ? *state.spec->petals : *state.spec->embers; }

    bool petals_;
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbiencePetals(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.petals ? std::make_unique<Falling>(true) : nullptr;
}

std::unique_ptr<const AmbienceElement> makeAmbienceEmbers(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.embers ? std::make_unique<Falling>(false) : nullptr;
}

} // namespace velmora
