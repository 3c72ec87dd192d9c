#include "fx/AmbienceElement.hpp"

namespace velmora {

// Each element's maker, in its unit under src/fx/ambience/.
std::unique_ptr<const AmbienceElement> makeAmbienceGlows(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceBeam(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceFlames(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceIncense(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceSteam(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceDrip(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceSand(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceBurner(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceRev(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceMist(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceBubbles(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceDrops(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceMirror(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceTwinkle(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceGlints(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceRays(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceSnow(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceFireflies(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbiencePetals(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceEmbers(const CharmAmbience::Spec&, const QJsonObject&);
std::unique_ptr<const AmbienceElement> makeAmbienceTrail(const CharmAmbience::Spec&, const QJsonObject&);

std::span<const AmbienceElementMaker> ambienceElementMakers()
{
    // The drawing order, behind to front. The glows and the rays only draw on the art; the motes' elements and
    // the trail come last, the trail over the motes.
    static constexpr AmbienceElementMaker makers[] = {
        makeAmbienceGlows,   makeAmbienceBeam,  makeAmbienceFlames,    makeAmbienceIncense, makeAmbienceSteam,
        makeAmbienceDrip,    makeAmbienceSand,  makeAmbienceBurner,    makeAmbienceRev,     makeAmbienceMist,
        makeAmbienceBubbles, makeAmbienceDrops, makeAmbienceMirror,    makeAmbienceTwinkle, makeAmbienceGlints,
        makeAmbienceRays,    makeAmbienceSnow,  makeAmbienceFireflies, makeAmbiencePetals,  makeAmbienceEmbers,
        makeAmbienceTrail,
    };
    return makers;
}

} // namespace velmora
