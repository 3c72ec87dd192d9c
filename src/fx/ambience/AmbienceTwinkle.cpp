#include "fx/AmbienceElement.hpp"

#include "fx/AmbienceKeys.hpp"
#include "fx/FxData.hpp"

#include <cmath>

namespace velmora {

using namespace ambience;

namespace {

// Points of light that twinkle at random, chase or pulse ("twinkle": {points, colors, r, speed, mode}).
class Twinkle final : public AmbienceElement {
public:
    void draw(AmbienceSink& sink, const AmbiencePass& f) const override
    {
        const CharmAmbience::Spec& spec = f.spec();
        const double t = f.t;
        const QJsonObject& twinkle = *spec.twinkle;
        const QList<QList<double>> points = FxData::grid(twinkle, QStringLiteral("points"));
        const QList<std::uint32_t> colors =
            FxData::colors(twinkle, QStringLiteral("colors"), QList<std::uint32_t>{0xFFE696})
                .value_or(QList<std::uint32_t>{0xFFE696});
        const double R = number(twinkle, "r", 0.03) * f.w();
        const double speed = number(twinkle, "speed", 1);
        const QJsonValue modeValue = twinkle.value(QStringLiteral("mode"));
        const QString mode = modeValue.isString() ? modeValue.toString() : QStringLiteral("random");
        for (int i = 0; i < int(points.size()); ++i) {
            if (points[i].size() < 2)
                continue;
            double b;
            if (mode == QLatin1String("chase"))
                b = 0.5 + 0.5 * std::sin(4 * speed * t - 0.9 * i);
            else if (mode == AmbienceKeys::pulseMode)
                b = 0.55 + 0.45 * std::sin(2.5 * speed * t);
            else
                b = 0.5 + 0.5 * std::sin(6.3 * ambienceHash(i, 8) + (2.1 + 2.4 * ambienceHash(i, 7)) * speed * t);
            const std::uint32_t col = colors[i % colors.size()];
            const QPointF at = f.at(points[i][0], points[i][1]);
            drawPuff(sink, col, at, 2.2 * R, 0.35 * b);
            drawPuff(sink, col, at, 0.8 * R, 0.4 + 0.6 * b);
            drawPuff(sink, 0xFFFFFF, at, 0.35 * R, 0.3 + 0.7 * b);
        }
    }
};

} // namespace

std::unique_ptr<const AmbienceElement> makeAmbienceTwinkle(const CharmAmbience::Spec& spec, const QJsonObject&)
{
    return spec.twinkle.has_value() ? std::make_unique<Twinkle>() : nullptr;
}

} // namespace velmora
