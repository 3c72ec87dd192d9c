#pragma once

#include "services/CatalogDocument.hpp"
#include "services/CharmDefinition.hpp"

#include <QIcon>
#include <QImage>

#include <optional>

namespace velmora {

class CharmCatalog;

// The images that show a charm: its art (hue-shifted for the one charm whose colour cycles), a symbol while no
// art is available, bead pictures and the tray icon. Static caches; nothing here downloads: a missing file
// gives no image, and callers ask again after the catalog announces an arrival.
namespace CharmAssetProvider {

std::optional<QImage> loadedImage(const CharmDefinition& charm, qint64 colorCycle);
std::optional<QImage> loadedImage(CharmCatalog& catalog, const CharmDefinition& charm, qint64 colorCycle);

// Never null: the art, else the charm's symbol at 94 points, else a blank 120 × 120 image.
QImage image(const CharmDefinition& charm, qint64 colorCycle);
QImage image(CharmCatalog& catalog, const CharmDefinition& charm, qint64 colorCycle);

std::optional<QImage> bead(const BeadCord& cord);
std::optional<QImage> bead(CharmCatalog& catalog, const BeadCord& cord);

// Our own symbol icon set (":/icons/<name>.svg"), tinted; a neutral pendant glyph for unknown names.
// `pointSize` is the longer side in points; `devicePixelRatio` makes it sharp on HiDPI screens. Null for a
// size that is not positive and finite, or above 4096 pixels a side.
QImage symbolImage(const QString& name, double pointSize, const QColor& tint, double devicePixelRatio = 1.0);
bool hasSymbol(const QString& name);

enum class StatusTint { dark, light };
// The tray icon: a ring on a cord, drawn as vectors at every size. The same icon object at every call.
const QIcon& statusImage(StatusTint tint, bool dimmed = false);
// Dark glyph for light trays, light glyph for dark trays.
StatusTint statusTintFor(const QColor& trayBackground);
// The tint that reads on the tray: the tray's own icon colour where it names one, else the desktop's colour
// scheme (a dark scheme has dark panels). The application palette is no guide: it is the windows' colour.
StatusTint statusTintFor(const std::optional<QColor>& trayIconColor, bool darkScheme);

// Rotation of hue about the grey axis by `radians`, alpha kept.
QImage hueAdjusted(const QImage& image, float radians);

// The decoded charm images kept for the next ask: at most `imageCacheBytes` of pixels.
inline constexpr qsizetype imageCacheBytes = qsizetype(12) << 20;
qsizetype cachedImageBytes();

} // namespace CharmAssetProvider
} // namespace velmora
