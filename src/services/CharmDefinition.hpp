#pragma once

#include "services/CharmShape.hpp"

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmora {

// A charm's identifier, exactly as the catalog spells it; JSON form is a bare string.
struct CharmID {
    QString rawValue;

    CharmID() = default;
    explicit CharmID(QString raw) : rawValue(std::move(raw)) {}

    static CharmID fromJson(const QJsonValue& value); // throws JsonDecodeError
    QJsonValue toJson() const { return rawValue; }

    friend bool operator==(const CharmID&, const CharmID&) = default;
};

inline size_t qHash(const CharmID& id, size_t seed = 0) noexcept
{
    return qHash(id.rawValue, seed);
}

// The two charms drawn from the user's own choice rather than from catalog art: their emoji and their photo.
inline const CharmID emojiCharmID{QStringLiteral("emoji")};
inline const CharmID photoCharmID{QStringLiteral("photo")};

// One charm's catalog record.
struct CharmDefinition {
    // The shown texts are cut to these lengths where they are read.
    static constexpr qsizetype maxLabelLength = 200;
    static constexpr qsizetype maxStoryLength = 4000;

    CharmID id;
    QString name;
    QString origin;
    QString story;
    std::optional<QString> assetName;
    QString systemSymbol;
    QString ritualTitle;
    QString collection;
    std::optional<double> loopY;
    std::optional<double> massY;
    std::optional<QString> art;

    // Throws JsonDecodeError when a required key is missing or null, or any key has the wrong JSON type.
    static CharmDefinition fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    // The physics shape of the hung charm: the fractions when present (0 included), else 0.02 and 0.5.
    CharmShape shape() const;

    // The catalog's charm with this id, else the catalog's first charm; never empty. Defined with the
    // catalog service, so this records library does not depend on it.
    static CharmDefinition definition(const CharmID& id);

    friend bool operator==(const CharmDefinition& a, const CharmDefinition& b);
};

size_t qHash(const CharmDefinition& d, size_t seed = 0) noexcept;

} // namespace velmora

template <> struct std::hash<velmora::CharmID> {
    size_t operator()(const velmora::CharmID& id) const noexcept { return qHash(id.rawValue); }
};

template <> struct std::hash<velmora::CharmDefinition> {
    size_t operator()(const velmora::CharmDefinition& d) const noexcept { return velmora::qHash(d); }
};
