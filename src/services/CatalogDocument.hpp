#pragma once

#include "services/CharmDefinition.hpp"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// A downloadable bead-cord style of the catalog.
struct BeadCord {
    QString id;
    QString name;
    std::optional<QString> art;
    double bead = 0;
    double gap = 0;
    QString thread;
    std::optional<QString> spacer;
    QString fallback;

    static BeadCord fromJson(const QJsonValue& value); // throws JsonDecodeError
    friend bool operator==(const BeadCord& a, const BeadCord& b);
};

size_t qHash(const BeadCord& c, size_t seed = 0) noexcept;

// The catalog's current release of new charms.
struct Drop {
    QString id;
    QString title;
    std::optional<QString> accent;
    QString text;
    QStringList featured;
    QStringList charms;

    static Drop fromJson(const QJsonValue& value); // throws JsonDecodeError
};

// A drawer of the collection: an entry of "collections" with exactly two strings.
struct Drawer {
    QString id;
    QString name;
    friend bool operator==(const Drawer&, const Drawer&) = default;
};

// The catalog document, read typed (collections, charms, cords, drop) and untyped (effects, sounds) from the
// same bytes. It is accepted or refused as a whole.
struct CatalogDocument {
    QList<QStringList> collections;
    QList<CharmDefinition> charms;
    std::optional<QList<BeadCord>> cords;
    std::optional<Drop> drop;
    QHash<CharmID, QJsonObject> effects; // the "fx" of the first charm object with each id
    QMap<QString, QString> sounds;       // sound name -> file key; empty unless every value is a string

    // nullopt when the document is not usable; nothing of it is adopted then.
    static std::optional<CatalogDocument> read(const QByteArray& bytes);

    QList<Drawer> drawers() const;
};

} // namespace velmora
