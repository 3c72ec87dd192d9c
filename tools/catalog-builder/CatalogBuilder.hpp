#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// Where the catalog builder reads its sources and writes its two outputs.
struct CatalogBuildOptions {
    QString sourceDir; // holds catalog.source.json, art/<assetName>.svg, cords/<id>.svg, sounds/<name>.<ext>
    QString bundleDir; // the resource bundle: catalog.json and Charms/<assetName>.png
    QString hostDir;   // the catalog host tree: catalog.json, art/<key>, <cordFolder>/<key>, <soundFolder>/<key>
    QString cordFolder = QStringLiteral("cords");
    QString soundFolder = QStringLiteral("sounds");
    int artSide = 512;    // pixels on the longer side of every rendered picture
    QString contactSheet; // when set, one PNG showing every charm and bead picture, for reviewing the art
};

struct CatalogBuildResult {
    bool ok = false;
    QString error;        // what made the build fail, for the build log
    QStringList warnings; // problems that leave a usable catalog (a missing picture)
};

// Turns the catalog sources into the resource copy (charms not marked "hostOnly") and the host copy (every
// charm), renders the pictures and names every downloadable file by its content key.
class CatalogBuilder {
public:
    explicit CatalogBuilder(CatalogBuildOptions options);

    CatalogBuildResult build();

    // The SVG drawn into a transparent, antialiased premultiplied-ARGB image with `longSide` pixels on its longer
    // side, encoded as PNG. The same SVG gives the same bytes on every run, so the file keys stay stable.
    static std::optional<QByteArray> renderSvgToPng(const QByteArray& svg, int longSide, QString* error = nullptr);

    // One picture per tile, in the order given, each with its name, a 40-pixel copy and a tile colour that
    // shows its transparent edges.
    struct SheetEntry {
        QString label;
        QByteArray png;
    };
    static QImage contactSheet(const QList<SheetEntry>& entries);

private:
    CatalogBuildOptions options_;
};

} // namespace velmora
