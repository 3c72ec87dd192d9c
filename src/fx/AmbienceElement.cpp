#include "fx/AmbienceElement.hpp"

#include "fx/FxData.hpp"
#include "fx/Puff.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::ambience {

QList<double> list(const QJsonObject& object, const char* name, qsizetype n, QList<double> fallback)
{
    auto value = FxData::floats(object, QString::fromLatin1(name));
    if (value && value->size() >= n)
        return *value;
    return fallback;
}

int count(const QJsonObject& object, const char* name, double fallback, int hi)
{
    const double value = FxData::clamped(number(object, name, fallback), 0, hi, fallback);
    return int(std::trunc(value));
}

std::uint32_t colour(const QJsonObject& object, const char* name, std::uint32_t fallback)
{
    return FxData::color(object.value(QString::fromLatin1(name)), fallback);
}

QColor rgbaOf(std::uint32_t rgb, double alpha)
{
    return QColor::fromRgbF(float(((rgb >> 16) & 0xFF) / 255.0), float(((rgb >> 8) & 0xFF) / 255.0),
                            float((rgb & 0xFF) / 255.0), float(std::clamp(alpha, 0.0, 1.0)));
}

void star(AmbienceSink& sink, double px, double py, double l, double k)
{
    if (!(l > 0) || !std::isfinite(px) || !std::isfinite(py))
        return;
    drawPuff(sink, 0xFFFFFF, {px, py}, 0.45 * l, 0.8 * k);
    const QColor ink = QColor::fromRgbF(1, 1, float(250.0 / 255), float(std::clamp(k * 235 / 255, 0.0, 1.0)));
    const double arms = std::max(0.07 * l, 0.6);
    const double diagonals = std::max(0.05 * l, 0.5);
    const double d = 0.45 * l;
    sink.stroke({px - l, py}, {px + l, py}, arms, ink);
    sink.stroke({px, py - l}, {px, py + l}, arms, ink);
    sink.stroke({px - d, py - d}, {px + d, py + d}, diagonals, ink);
    sink.stroke({px - d, py + d}, {px + d, py - d}, diagonals, ink);
}

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

} // namespace velmora::ambience
