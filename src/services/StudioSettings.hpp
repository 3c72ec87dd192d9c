#pragma once

#include "services/CatalogDocument.hpp"
#include "services/CharmDefinition.hpp"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace velmora {

struct CordStyle {
    QString id;
    QString name;
    friend bool operator==(const CordStyle&, const CordStyle&) = default;
};

// The look of the hung charm as the studio shapes it.
struct StudioSettings {
    qint64 cord = 0;
    std::optional<QString> cordStyle;
    double size = 148;
    double length = 248;
    QString tag;
    std::optional<QString> photoID;
    QString shape = QStringLiteral("round");
    double zoom = 1;
    double cropX = 0.5;
    double cropY = 0.5;

    // The ranges sanitize() keeps the numbers in; the studio's sliders span the same.
    static constexpr double minSize = 90, maxSize = 190;
    static constexpr double minLength = 140, maxLength = 380;
    static constexpr double minZoom = 1, maxZoom = 3;

    static const QStringList& colors();

    // The built-in styles (BuiltInCord), then every bead cord of the catalog in its order (duplicates kept).
    static QList<CordStyle> cordStyles(); // from the shared catalog
    static QList<CordStyle> cordStyles(const QList<BeadCord>& catalogCords);

    void sanitize(); // against the shared catalog's cord styles
    void sanitize(const QList<CordStyle>& styles);

    QColor color() const;

    // Throws JsonDecodeError; no defaults and no corrections while decoding.
    static StudioSettings fromJson(const QJsonValue& value);
    // nullopt when a number is not finite (JSON cannot hold it).
    std::optional<QJsonObject> toJson() const;

    friend bool operator==(const StudioSettings&, const StudioSettings&) = default;
};

// A saved look.
struct CharmPreset {
    QUuid id;
    QString name;
    CharmID charm;
    QString emoji;
    StudioSettings studio;

    static CharmPreset fromJson(const QJsonValue& value); // throws JsonDecodeError
    std::optional<QJsonObject> toJson() const;
};

// Canonical upper-case 8-4-4-4-12 text.
QString uuidText(const QUuid& id);

} // namespace velmora
