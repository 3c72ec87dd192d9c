#include "services/StudioSettings.hpp"

#include "platform/Graphemes.hpp"
#include "platform/JsonReader.hpp"
#include "services/BuiltInCord.hpp"
#include "services/CharmCatalog.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

double clampFinite(double v, double lo, double hi, double fallback)
{
    if (!std::isfinite(v))
        return fallback;
    return std::clamp(v, lo, hi);
}

// Into [0, 1], the centre when not finite; -0 becomes 0.
double clampToUnit(double v)
{
    if (!std::isfinite(v))
        return 0.5;
    if (v <= 0.0) // -0 included
        return 0.0;
    return std::min(v, 1.0);
}

} // namespace

const QStringList& StudioSettings::colors()
{
    static const QStringList names{"Honey", "Coral", "Forest", "Ocean", "Charcoal", "Rose"};
    return names;
}

QList<CordStyle> StudioSettings::cordStyles(const QList<BeadCord>& catalogCords)
{
    QList<CordStyle> styles;
    for (const BuiltInCord& c : BuiltInCord::all())
        styles.append({QString(c.id), QString(c.name)});
    for (const BeadCord& c : catalogCords)
        styles.append({c.id, c.name});
    return styles;
}

QList<CordStyle> StudioSettings::cordStyles()
{
    return cordStyles(CharmCatalog::shared().cords());
}

void StudioSettings::sanitize()
{
    sanitize(cordStyles());
}

void StudioSettings::sanitize(const QList<CordStyle>& styles)
{
    cord = std::clamp<qint64>(cord, 0, 5);
    const bool known =
        cordStyle && std::any_of(styles.begin(), styles.end(), [&](const CordStyle& s) { return s.id == *cordStyle; });
    if (!known)
        cordStyle = QString(BuiltInCord::defaultId());
    size = clampFinite(size, minSize, maxSize, 148);
    length = clampFinite(length, minLength, maxLength, 248);
    tag = graphemePrefix(tag, 3);
    zoom = clampFinite(zoom, minZoom, maxZoom, 1);
    cropX = clampToUnit(cropX);
    cropY = clampToUnit(cropY);
    if (shape != QLatin1String("round") && shape != QLatin1String("heart") && shape != QLatin1String("cutout"))
        shape = QStringLiteral("round");
    if (photoID && !isUuidText(*photoID))
        photoID.reset();
}

QColor StudioSettings::color() const
{
    static const double rgb[6][3] = {{0.70, 0.59, 0.40}, {0.74, 0.35, 0.26}, {0.26, 0.40, 0.32},
                                     {0.26, 0.44, 0.51}, {0.22, 0.23, 0.22}, {0.64, 0.42, 0.49}};
    const auto i = static_cast<size_t>(std::clamp<qint64>(cord, 0, 5));
    return QColor::fromRgbF(static_cast<float>(rgb[i][0]), static_cast<float>(rgb[i][1]), static_cast<float>(rgb[i][2]),
                            1.0f);
}

StudioSettings StudioSettings::fromJson(const QJsonValue& value)
{
    const JsonObjectReader r(value, QStringLiteral("studio"));
    StudioSettings s;
    s.cord = r.requiredInteger(QStringLiteral("cord"));
    s.cordStyle = r.optionalString(QStringLiteral("cordStyle"));
    s.size = r.requiredNumber(QStringLiteral("size"));
    s.length = r.requiredNumber(QStringLiteral("length"));
    s.tag = r.requiredString(QStringLiteral("tag"));
    s.photoID = r.optionalString(QStringLiteral("photoID"));
    s.shape = r.requiredString(QStringLiteral("shape"));
    s.zoom = r.requiredNumber(QStringLiteral("zoom"));
    s.cropX = r.requiredNumber(QStringLiteral("cropX"));
    s.cropY = r.requiredNumber(QStringLiteral("cropY"));
    return s;
}

std::optional<QJsonObject> StudioSettings::toJson() const
{
    for (double v : {size, length, zoom, cropX, cropY})
        if (!std::isfinite(v))
            return std::nullopt;
    QJsonObject o;
    o.insert(QStringLiteral("cord"), static_cast<double>(cord));
    if (cordStyle)
        o.insert(QStringLiteral("cordStyle"), *cordStyle);
    o.insert(QStringLiteral("size"), size);
    o.insert(QStringLiteral("length"), length);
    o.insert(QStringLiteral("tag"), tag);
    if (photoID)
        o.insert(QStringLiteral("photoID"), *photoID);
    o.insert(QStringLiteral("shape"), shape);
    o.insert(QStringLiteral("zoom"), zoom);
    o.insert(QStringLiteral("cropX"), cropX);
    o.insert(QStringLiteral("cropY"), cropY);
    return o;
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

CharmPreset CharmPreset::fromJson(const QJsonValue& value)
{
    const JsonObjectReader r(value, QStringLiteral("preset"));
    const QString idText = r.requiredString(QStringLiteral("id"));
    if (!isUuidText(idText))
        throw JsonDecodeError(QStringLiteral("preset.id: not a UUID"));
    CharmPreset p;
    p.id = QUuid::fromString(idText);
    p.name = r.requiredString(QStringLiteral("name"));
    p.charm = CharmID::fromJson(r.object().value(QStringLiteral("charm")));
    p.emoji = r.requiredString(QStringLiteral("emoji"));
    p.studio = StudioSettings::fromJson(r.requiredObject(QStringLiteral("studio")));
    return p;
}

std::optional<QJsonObject> CharmPreset::toJson() const
{
    const auto studioJson = studio.toJson();
    if (!studioJson)
        return std::nullopt;
    return QJsonObject{
        {"id", uuidText(id)}, {"name", name}, {"charm", charm.toJson()}, {"emoji", emoji}, {"studio", *studioJson}};
}

} // namespace velmora
