#include "fx/AmbienceElement.hpp"

#include "fx/FxData.hpp"

#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Sparkles that flash in turn ("glints": {points, every}).
class Glints final : public AmbienceElement {
public:
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const CharmAmbience::Spec& spec = f.spec();
        const double t = f.t;
        const QJsonObject& glints = *spec.glints;
        const QList<QList<double>> points = FxData::grid(glints, QStringLiteral("points"));
        // A period of zero or less would make every phase undefined.
        const double every = FxData::clamped(number(glints, "every", 2.5), 0.05, 3600, 2.5);
        const double N = double(points.size());
        for (int i = 0; i < int(points.size()); ++i) {
            const QList<double>& p = points[i];
            if (p.size() < 2)
                continue;
            const double q = std::fmod(1.7 * every * i / N + t, every) / 0.55;
            if (q > 1)
                continue;
            const double k = std::sin(pi * q);
            const double L = f.w() * (p.size() >= 3 ? p[2] : 0.06) * k;
            const QPointF at = f.at(p[0], p[1]);
            if (L > 0)
                star(sink, at.x(), at.y(), L, k);
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceGlints(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.glints.has_value() ? std::make_unique<Glints>() : nullptr;
}

} // namespace velmora
