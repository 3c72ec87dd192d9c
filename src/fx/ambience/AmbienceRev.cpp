#include "fx/AmbienceElement.hpp"

namespace velmora {

using namespace ambience;

namespace {

// A vehicle's lights on the art and its exhaust while it revs ("rev"); the rev itself is stepped with the
// ritual.
class Rev final : public AmbienceElement {
public:
    bool moves() const override { return false; }
    std::optional<AmbienceBlend> onArtBlend() const override { return AmbienceBlend::sourceAtop; }
    bool drawsOnArt(const State& state, double) const override
    {
        return state.rev.v && !state.rev.v->lights.isEmpty() && state.rev.running();
    }
    void drawOnArt(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        f.state.rev.drawLights(sink, f.art, f.c);
    }
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override { f.state.rev.draw(sink, f.art, f.c); }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceRev(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.vehicle.has_value() ? std::make_unique<Rev>() : nullptr;
}

} // namespace velmora
