#include "fx/AmbienceElement.hpp"

#include "fx/Puff.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Candle flames that lean and flutter with the charm's motion and blow out in their ritual ("flames": rows
// [x, y, h], "flameColors").
class Flames final : public AmbienceElement {
public:
    std::optional<AmbienceBlend> onArtBlend() const override { return AmbienceBlend::destinationOut; }
    bool drawsOnArt(const State& state, double t) const override { return anyOut(state, t); }
    bool keepsCoverage(const State& state, double t) const override { return !anyOut(state, t); }
    // A blown-out flame erases the art's painted one.
    void drawOnArt(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const CharmAmbience::Spec& s = *f.state.spec;
        for (int i = 0; i < int(s.flames.size()); ++i) {
            const double o = f.state.outAt(i, f.t);
            if (!(o > 0))
                continue;
            const QList<double>& fl = s.flames[i];
            const double hf = fl[2] * f.h();
            const QPointF at = f.at(fl[0], fl[1]);
            drawPuff(sink, 0xFFFFFF, at - QPointF(0, 0.55 * hf), 0.95 * hf, o);
            drawPuff(sink, 0xFFFFFF, at - QPointF(0, 0.35 * hf), 0.8 * hf, o);
        }
    }
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        for (int i = 0; i < int(f.state.spec->flames.size()); ++i)
            drawFlame(sink, f, i);
    }

private:
    static bool anyOut(const State& state, double t)
    {
        for (int i = 0; i < int(state.spec->flames.size()); ++i)
            if (state.outAt(i, t) > 0)
                return true;
        return false;
    }
    static void drawFlame(AmbienceSink& sink, const AmbiencePass& f, int i)
    {
        const State& state = f.state;
        const CharmAmbience::Spec& spec = *state.spec;
        const double t = f.t;
        const double W = f.w();
        const QList<double>& fl = spec.flames[i];
        const QPointF at = f.at(fl[0], fl[1]);
        const double X = at.x();
        const double Y = at.y();
        const double o = state.outAt(i, t);
        const double s = state.ritualSecondsAt(t);
        if (o > 0 && s >= 0) {
            drawPuff(sink, 0xFF7828, {X, Y - 1}, 0.018 * W, std::max(1 - s / 1.4, 0.0) * o);
            const double r = state.relightAt(i);
            for (int k = 0; k <= 25; ++k) {
                const double e = 0.07 * k;
                if (e > s || e > std::min(r, 2.4))
                    break;
                const double u = (s - e) / 1.8;
                if (u > 1)
                    continue;
                const double w = 0.025 * std::sin(0.4 * k + 7 * u + i);
                drawPuff(sink, 0xA5A09B, {X + (u + 0.3) * w * W, Y - 2 - 0.32 * u * W}, (0.035 * u + 0.012) * W,
                         (1 - u) * 0.5 * std::min(u / 0.05, 1.0));
            }
            if (s > r - 0.12 && s < r + 0.15)
                drawPuff(sink, 0xFFFFFF, {X, Y - 0.3 * fl[2] * f.h()}, 0.05 * W, 1 - std::abs(s - r) / 0.15);
            if (o >= 1)
                return;
        }
        const double hf = (1 - o) * fl[2] * f.h();
        if (!(hf > 0))
            return;
        const double p = 1.7 * i;
        const double fk =
            0.6 * std::sin(p + 9.1 * t) + 0.3 * std::sin(2 * p + 17.3 * t) + 0.15 * std::sin(p + 31.7 * t);
        const double lf =
            (1 + 0.25 * state.flutter) * (1 + 0.12 * fk - 1.25 * std::max(std::sin(3 * p + 0.9 * t) - 0.8, 0.0)) * hf;
        const double sway = (0.18 * state.flutter * std::sin(23 * t + p) + 0.05 * std::sin(6.3 * t + p)) * lf;
        const auto& colors = spec.flameColors;
        sink.save();
        sink.translate(at);
        sink.rotate(state.lean);
        drawPuff(sink, 0xFF9632, {0, -0.45 * lf}, 0.7 * lf, 0.22);
        const int steps = spec.flames.size() < 4 ? 5 : 3;
        for (int k = 0; k <= steps; ++k) {
            const double u = double(k) / steps;
            drawPuff(sink, Puff::mix(colors[0], colors[1], u), {sway * u * u, -(0.72 * u + 0.12) * lf},
                     (0.3 - 0.22 * u) * lf, 0.85 - 0.4 * u);
        }
        drawPuff(sink, colors[2], {0, -0.22 * lf}, 0.14 * lf, 0.75 + 0.25 * fk);
        if (spec.flames.size() <= 3)
            drawPuff(sink, 0x78A0FF, {0, -0.05 * lf}, 0.09 * lf, 0.4);
        sink.restore();
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceFlames(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return !spec.flames.isEmpty() ? std::make_unique<Flames>() : nullptr;
}

} // namespace velmora
