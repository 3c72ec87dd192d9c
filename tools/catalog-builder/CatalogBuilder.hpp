#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// Where the catalog builder reads its sources and writes its two outputs.
struct CatalogBuildOptions {
    QString sourceDir;  // holds catalog.source.json, art/<assetName>.svg, cords/<id>.svg, sounds/<name>.<ext>
    QString bundleDir;  // the resource bundle: catalog.json and Charms/<assetName>.png
    QString hostDir;    // the catalog host tree: catalog.json, art/<key>, <cordFolder>/<key>, <soundFolder>/<key>
    QString cordFolder = QStringLiteral("cords");
    QString soundFolder = QStringLiteral("sounds");
    int artSide = 512;  // pixels on the longer side of every rendered picture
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

private:
    CatalogBuildOptions options_;
};

} // namespace velmora
