#include "fx/AmbienceElement.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Motes held inside a globe on the art that the charm's motion stirs: snow that settles, or fireflies that
// wander and blink ("snow" or "fireflies": {c, rx, ry, n, color}).
class Swarm final : public AmbienceElement {
public:
    explicit Swarm(bool snow) : snow_(snow) {}

    Motes motes() const override { return Motes::swarm; }

    void seed(State& state) const override
    {
        const QJsonObject& swarm = object(state);
        const QList<double> c = list(swarm, "c", 2, {0.5, 0.5});
        const double rx = number(swarm, "rx", 0.2);
        const double ry = number(swarm, "ry", 0.2);
        const int n = count(swarm, "n", snow_ ? 40 : 7, int(CharmAmbience::maxMotes));
        for (int i = 0; i < n; ++i) {
            CharmAmbience::Mote mote;
            const double a = state.rand() * 2 * pi;
            const double r = std::sqrt(state.rand());
            mote.x = c[0] + std::cos(a) * r * rx;
            mote.y = snow_ ? c[1] + ry * (0.55 + 0.4 * state.rand()) : c[1] + std::sin(a) * r * ry;
            mote.life = ageless;
            mote.seed = state.rand();
            state.motes->push_back(mote);
        }
    }

    void step(State& state, double dt) const override
    {
        if (!state.motes || state.motes->empty())
            return;
        const QJsonObject& swarm = object(state);
        const QList<double> c = list(swarm, "c", 2, {0.5, 0.5});
        // A globe without extent would divide by zero; it is held at a hair's width.
        const double rx = std::max(std::abs(number(swarm, "rx", 0.2)), 1e-4);
        const double ry = std::max(std::abs(number(swarm, "ry", 0.2)), 1e-4);
        const double ax = state.ax, ay = state.ay, shake = state.shake;
        for (CharmAmbience::Mote& m : *state.motes) {
            const double u1 = state.rand();
            const double u2 = state.rand();
            if (snow_) {
                const double damp = std::exp(-1.8 * dt);
                m.vx = (m.vx + ((u1 - 0.5) * 2 * shake + 0.05 * ax) * dt) * damp;
                m.vy = (m.vy + ((u2 - 0.5) * 2 * shake + 0.05 * ay + 0.06) * dt) * damp;
                m.vy = std::min(m.vy, 2 * std::abs(m.vx) + 0.04 + 0.1 * shake);
            } else {
                const double damp = std::exp(-2 * dt);
                m.vx = (m.vx + (0.05 * std::sin(1.3 * m.age + 50 * m.seed) + 0.02 * ax) * 4 * dt) * damp;
                m.vy = (m.vy + (0.05 * std::cos(1.1 * m.age + 70 * m.seed) + 0.02 * ay) * 4 * dt) * damp;
                m.age += dt;
            }
            m.x += m.vx * dt;
            m.y += m.vy * dt;
            const double dx = (m.x - c[0]) / rx;
            const double dy = (m.y - c[1]) / ry;
            const double r = std::hypot(dx, dy);
            if (r > 0.95) {
                m.x = c[0] + dx / r * 0.95 * rx;
                m.y = c[1] + dy / r * 0.95 * ry;
                m.vx *= -0.3;
                m.vy *= -0.3;
            }
            if (!std::isfinite(m.x) || !std::isfinite(m.y)) {
                m = CharmAmbience::Mote{c[0], c[1], 0, 0, m.age, m.life, m.seed};
            }
        }
    }

    // Every mote, inside the globe.
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const State& state = f.state;
        if (!state.motes)
            return;
        const QRectF& art = f.art;
        const double c = f.c;
        const double t = f.t;
        const double W = f.w();
        const QJsonObject& swarm = object(state);
        const std::uint32_t color = colour(swarm, "color", snow_ ? 0xFFFFFF : 0xD7FF6E);
        const QList<double> centre = list(swarm, "c", 2, {0.5, 0.5});
        const double RX = number(swarm, "rx", 0.2) * W;
        const double RY = number(swarm, "ry", 0.13) * f.h();
        sink.save();
        sink.clipEllipse(QRectF((art.left() + centre[0] * W) * c - std::abs(c) * RX, art.top() + centre[1] * f.h() - RY,
                                std::max(2 * RX * std::abs(c), 0.01), 2 * RY));
        for (const CharmAmbience::Mote& m : *state.motes) {
            const QPointF at = f.at(m.x, m.y);
            if (snow_) {
                drawPuff(sink, color, at, (0.008 + 0.008 * m.seed) * W, 0.85);
            } else {
                const double b = std::max(std::sin(20 * m.seed + (m.seed + 1.5) * t), 0.0);
                drawPuff(sink, color, at, 0.05 * W, 0.35 * b);
                drawPuff(sink, 0xFAFFC8, at, 0.012 * W, 0.3 + 0.7 * b);
            }
        }
        sink.restore();
    }

private:
    const QJsonObject& object(const State& state) const { return snow_ ? *state.spec->snow : *state.spec->fireflies; }

    bool snow_;
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceSnow(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.snow ? std::make_unique<Swarm>(true) : nullptr;
}

std::unique_ptr<const AmbienceElement> makeAmbienceFireflies(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.fireflies ? std::make_unique<Swarm>(false) : nullptr;
}

} // namespace velmora
