#include "fx/AmbienceElement.hpp"

#include "fx/Puff.hpp"

#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// The burner ritual ("tap": "burner"): its glow on the art, and the flame that roars at the burner ("burner":
// [x, y]) when there is one.
class Burner final : public AmbienceElement {
public:
    explicit Burner(bool flame) : flame_(flame) {}

    bool moves() const override { return false; }
    std::optional<AmbienceBlend> onArtBlend() const override { return AmbienceBlend::sourceAtop; }
    bool drawsOnArt(const State& state, double t) const override { return state.burningAt(t) > 0; }
    // The glow the flame casts on the art.
    void drawOnArt(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const double b = f.state.burningAt(f.t);
        if (b > 0) {
            const double W = f.w();
            drawPuff(sink, 0xFFAA5A, f.at(0.5, 0.36), 0.5 * W, 0.4 * b);
            drawPuff(sink, 0xFFE6AA, f.at(0.5, 0.5), 0.25 * W, 0.45 * b);
        }
    }
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const State& state = f.state;
        const CharmAmbience::Spec& spec = *state.spec;
        const double t = f.t;
        const double b = state.burningAt(t);
        if (!flame_ || !(b > 0))
            return;
        const QPointF at = f.at((*spec.burner)[0], (*spec.burner)[1]);
        const double fl = 1 + 0.15 * std::sin(37 * t) * std::sin(13 * t);
        const double L = 0.2 * f.h() * b * fl;
        drawPuff(sink, 0xFF9632, at - QPointF(0, 0.45 * L), 0.7 * L, 0.45 * b);
        for (int i = 0; i <= 10; ++i) {
            const double u = i / 10.0;
            drawPuff(sink, Puff::mix(0xFFF0AA, 0xFF781E, u), at + QPointF(0.1 * std::sin(40 * t + i) * L * u, -u * L),
                     (0.3 - 0.18 * u) * L, (1 - 0.35 * u) * 0.95);
        }
        drawPuff(sink, 0x82AAFF, at, 0.08 * L, 0.7 * b);
        drawPuff(sink, 0xFFFAE1, at - QPointF(0, 0.18 * L), 0.1 * L, 0.9 * b);
    }

private:
    bool flame_;
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceBurner(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    // The glow belongs to the ritual, with or without a flame drawn for it.
    if (!spec.burner && spec.ritual != QStringLiteral("burner"))
        return nullptr;
    return std::make_unique<Burner>(spec.burner.has_value());
}

} // namespace velmora
