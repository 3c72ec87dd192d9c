#pragma once

#include <QImage>
#include <QList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// Depth data derived from a charm's flat art: shaded layer images cut from a height field of its silhouette,
// the downscaled alpha mask for hit-testing and the column where the cord attaches. Everything is cached per
// image identity (QImage::cacheKey), so a copy of the same image shares the entry and a new image with the
// same picture is computed anew. The layers are the bulk (several megabytes per charm) and their users keep
// copies resampled to the size they draw, so cached layers nobody has asked for in `layerKeepTime` are let
// go (when an event loop runs); a later call computes them again. Main thread only.
namespace CharmDepth {

// Longer side of the depth raster at a device pixel ratio of 1.
inline constexpr int rasterSide = 384;
inline constexpr int layerCount = 12;

struct Mask {
    std::vector<std::uint8_t> alpha; // row by row from the top, width * height values
    int width = 0;
    int height = 0;
};

// One computation: the layers (at the asked pixel ratio) with the mask and hook of the 384-pixel raster.
struct Depth {
    QList<QImage> layers;
    std::shared_ptr<const Mask> mask;
    double hook = 0.5;
};

// The layer images, layer 0 (whole silhouette, darkest) to layer 11 (deepest core, colours unchanged).
// devicePixelRatio > 1 rasterises that many times finer and marks the images with that ratio, so their
// logical size stays 384 on the longer side. Empty for a null image; nothing is cached then.
QList<QImage> layers(const QImage& image, qreal devicePixelRatio = 1);

// The alpha mask of the 384-pixel raster; recomputed on its own when it was evicted. Null for a null image.
std::shared_ptr<const Mask> mask(const QImage& image);

// The hook position as a fraction of the art's width; recomputed on its own when it was evicted. 0.5 for a
// null image.
double hookPosition(const QImage& image);

// Cache lookups only: nothing is computed.
bool hasCachedLayers(const QImage& image, qreal devicePixelRatio = 1);
bool hasCachedMask(const QImage& image);
bool hasCachedHook(const QImage& image);

// Uncached computation (the caches use it; benchmarks measure it). nullopt for a null image.
std::optional<Depth> compute(const QImage& image, qreal devicePixelRatio = 1);

// Size of the depth raster for an art of the given pixel size.
QSize rasterSize(QSize art, qreal devicePixelRatio = 1);

// Premultiplied ARGB32 raster of the art, cleared to transparent, drawn with smooth scaling.
QImage rasterise(const QImage& image, qreal devicePixelRatio = 1);

// 3-4 chamfer distance from the nearest pixel of alpha 60 or less, eased to 0...1 over a tenth of the
// longer side.
std::vector<float> heightField(const std::uint8_t* alpha, int width, int height);
inline std::vector<float> heightField(const std::vector<std::uint8_t>& alpha, int width, int height)
{
    return heightField(alpha.data(), width, height);
}

// Alpha-weighted centre of the top 6% of the rows holding alpha above 40, as a fraction of the width.
double hookX(const std::uint8_t* alpha, int width, int height);
inline double hookX(const std::vector<std::uint8_t>& alpha, int width, int height)
{
    return hookX(alpha.data(), width, height);
}

// Shade of layer i: 1 for the top layer, else 0.8 + 0.2 * (i + 1) / 12.
float layerShade(int layer);

// How long cached layers outlive the last call that asked for any layers: long enough for a size being
// dragged or a second view of the same art to reuse them. Tests shorten it.
inline constexpr int defaultLayerKeepMs = 3000;
void setLayerKeepTime(int ms);

// Empties the three caches.
void clearCaches();

} // namespace CharmDepth
} // namespace velmora
