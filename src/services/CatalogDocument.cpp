#include "services/CatalogDocument.hpp"

#include "platform/JsonReader.hpp"

#include <QJsonArray>

namespace velmora {

BeadCord BeadCord::fromJson(const QJsonValue& value)
{
    const JsonObjectReader r(value, QStringLiteral("cord"));
    BeadCord c;
    c.id = r.requiredString(QStringLiteral("id"));
    c.name = json::boundedText(r.requiredString(QStringLiteral("name")), CharmDefinition::maxLabelLength);
    c.art = r.optionalString(QStringLiteral("art"));
    c.bead = r.requiredNumber(QStringLiteral("bead"));
    c.gap = r.requiredNumber(QStringLiteral("gap"));
    c.thread = r.requiredString(QStringLiteral("thread"));
    c.spacer = r.optionalString(QStringLiteral("spacer"));
    c.fallback = r.requiredString(QStringLiteral("fallback"));
    return c;
}

bool operator==(const BeadCord& a, const BeadCord& b)
{
    return a.id == b.id && a.name == b.name && a.art == b.art && a.bead == b.bead && a.gap == b.gap
           && a.thread == b.thread && a.spacer == b.spacer && a.fallback == b.fallback;
}

size_t qHash(const BeadCord& c, size_t seed) noexcept
{
    // Negative zero equals zero under operator==, so both are hashed as 0.0; otherwise two equal
    // cords could get different hashes.
    const auto num = [](double d) { return d == 0.0 ? 0.0 : d; };
    // The presence flag is hashed before the text, so an absent value and a present but empty
    // string, which compare unequal, also feed the hash differently.
    const auto opt = [](const std::optional<QString>& s, size_t h) {
        h = ::qHash(s.has_value(), h);
        return s ? ::qHash(*s, h) : h;
    };
    seed = ::qHash(c.id, seed);
    seed = ::qHash(c.name, seed);
    seed = opt(c.art, seed);
    seed = ::qHash(num(c.bead), seed);
    seed = ::qHash(num(c.gap), seed);
    seed = ::qHash(c.thread, seed);
    seed = opt(c.spacer, seed);
    return ::qHash(c.fallback, seed);
}

Drop Drop::fromJson(const QJsonValue& value)
{
    const JsonObjectReader r(value, QStringLiteral("drop"));
    Drop d;
    d.id = r.requiredString(QStringLiteral("id"));
    d.title = json::boundedText(r.requiredString(QStringLiteral("title")), CharmDefinition::maxLabelLength);
    d.accent = r.optionalString(QStringLiteral("accent"));
    d.text = json::boundedText(r.requiredString(QStringLiteral("text")), CharmDefinition::maxStoryLength);
    d.featured = r.requiredStringArray(QStringLiteral("featured"));
    d.charms = r.requiredStringArray(QStringLiteral("charms"));
    return d;
}

std::optional<CatalogDocument> CatalogDocument::read(const QByteArray& bytes)
{
    const auto top = json::parseObject(bytes);
    if (!top)
        return std::nullopt;

    // Filled locally and returned only at the end, so a throw halfway through leaves nothing
    // partial behind.
    CatalogDocument doc;
    try {
        const JsonObjectReader r(*top, QStringLiteral("catalog"));
        const QJsonArray collections = r.requiredArray(QStringLiteral("collections"));
        doc.collections.reserve(collections.size());
        for (const QJsonValue& entry : collections)
            doc.collections.append(json::requireStringArray(entry, QStringLiteral("collections[]")));

        const QJsonArray charms = r.requiredArray(QStringLiteral("charms"));
        // A catalog without charms counts as unusable, whereas an empty list of collections is
        // accepted.
        if (charms.isEmpty())
            return std::nullopt;
        doc.charms.reserve(charms.size());
        for (const QJsonValue& entry : charms)
            doc.charms.append(CharmDefinition::fromJson(entry));

        // The list is assigned even when it has no entries, so an empty "cords" array stays
        // distinct from an absent one. One bad cord refuses the whole document.
        if (const auto cords = r.optionalArray(QStringLiteral("cords"))) {
            QList<BeadCord> list;
            list.reserve(cords->size());
            for (const QJsonValue& entry : *cords)
                list.append(BeadCord::fromJson(entry));
            doc.cords = std::move(list);
        }
        if (r.has(QStringLiteral("drop")))
            doc.drop = Drop::fromJson(top->value(QStringLiteral("drop")));

        // The untyped parts never refuse the document.
        for (const QJsonValue& entry : charms) {
            const QJsonObject charm = entry.toObject();
            const QJsonValue id = charm.value(QStringLiteral("id"));
            const QJsonValue fx = charm.value(QStringLiteral("fx"));
            if (id.isString() && fx.isObject()) {
                const CharmID key(id.toString());
                // insert() would replace an earlier value, so this check makes the first one win.
                // A charm without an "fx" object doesn't claim its id: if the first "a" has none
                // and the second does, the second's is kept.
                if (!doc.effects.contains(key))
                    doc.effects.insert(key, fx.toObject());
            }
        }
        const QJsonValue sounds = top->value(QStringLiteral("sounds"));
        if (sounds.isObject()) {
            const QJsonObject map = sounds.toObject();
            // All values are checked before any is stored: {"x": "k1", "y": 3} gives no sounds at
            // all, not just "x".
            bool allStrings = true;
            for (auto it = map.constBegin(); it != map.constEnd() && allStrings; ++it)
                allStrings = it->isString();
            if (allStrings)
                for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                    doc.sounds.insert(it.key(), it->toString());
        }
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
    return doc;
}

QList<Drawer> CatalogDocument::drawers() const
{
    // Entries of another length are skipped here but stay in collections: [["a", "A"], ["b"]]
    // gives one drawer, with id "a" and name "A".
    QList<Drawer> out;
    for (const QStringList& entry : collections)
        if (entry.size() == 2)
            out.append(Drawer{entry.at(0), entry.at(1)});
    return out;
}

} // namespace velmora
