#include "services/CharmDefinition.hpp"

#include "platform/JsonReader.hpp"

namespace velmora {

CharmID CharmID::fromJson(const QJsonValue& value)
{
    return CharmID(json::requireString(value, QStringLiteral("charm id")));
}

CharmDefinition CharmDefinition::fromJson(const QJsonValue& value)
{
    const JsonObjectReader r(value, QStringLiteral("charm"));
    CharmDefinition d;
    d.id = CharmID::fromJson(r.object().value(QStringLiteral("id")));
    d.name = json::boundedText(r.requiredString(QStringLiteral("name")), maxLabelLength);
    d.origin = json::boundedText(r.requiredString(QStringLiteral("origin")), maxLabelLength);
    d.story = json::boundedText(r.requiredString(QStringLiteral("story")), maxStoryLength);
    d.assetName = r.optionalString(QStringLiteral("assetName"));
    d.systemSymbol = r.requiredString(QStringLiteral("systemSymbol"));
    d.ritualTitle = json::boundedText(r.requiredString(QStringLiteral("ritualTitle")), maxLabelLength);
    d.collection = r.requiredString(QStringLiteral("collection"));
    d.loopY = r.optionalNumber(QStringLiteral("loopY"));
    d.massY = r.optionalNumber(QStringLiteral("massY"));
    d.art = r.optionalString(QStringLiteral("art"));
    return d;
}

QJsonObject CharmDefinition::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id.toJson());
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("origin"), origin);
    o.insert(QStringLiteral("story"), story);
    if (assetName)
        o.insert(QStringLiteral("assetName"), *assetName);
    o.insert(QStringLiteral("systemSymbol"), systemSymbol);
    o.insert(QStringLiteral("ritualTitle"), ritualTitle);
    o.insert(QStringLiteral("collection"), collection);
    if (loopY)
        o.insert(QStringLiteral("loopY"), *loopY);
    if (massY)
        o.insert(QStringLiteral("massY"), *massY);
    if (art)
        o.insert(QStringLiteral("art"), *art);
    return o;
}

CharmShape CharmDefinition::shape() const
{
    return CharmShape{loopY.value_or(0.02), massY.value_or(0.5)};
}

bool operator==(const CharmDefinition& a, const CharmDefinition& b)
{
    // Doubles compare as numbers: NaN differs from itself, +0 equals -0.
    return a.id == b.id && a.name == b.name && a.origin == b.origin && a.story == b.story && a.assetName == b.assetName
           && a.systemSymbol == b.systemSymbol && a.ritualTitle == b.ritualTitle && a.collection == b.collection
           && a.loopY == b.loopY && a.massY == b.massY && a.art == b.art;
}

namespace {

size_t hashOptional(const std::optional<QString>& v, size_t seed)
{
    seed = ::qHash(v.has_value(), seed);
    return v ? ::qHash(*v, seed) : seed;
}

size_t hashOptional(const std::optional<double>& v, size_t seed)
{
    seed = ::qHash(v.has_value(), seed);
    if (!v)
        return seed;
    const double d = (*v == 0.0) ? 0.0 : *v; // -0 hashes as +0
    return ::qHash(d, seed);
}

} // namespace

size_t qHash(const CharmDefinition& d, size_t seed) noexcept
{
    seed = qHash(d.id, seed);
    seed = ::qHash(d.name, seed);
    seed = ::qHash(d.origin, seed);
    seed = ::qHash(d.story, seed);
    seed = hashOptional(d.assetName, seed);
    seed = ::qHash(d.systemSymbol, seed);
    seed = ::qHash(d.ritualTitle, seed);
    seed = ::qHash(d.collection, seed);
    seed = hashOptional(d.loopY, seed);
    seed = hashOptional(d.massY, seed);
    return hashOptional(d.art, seed);
}

} // namespace velmora
