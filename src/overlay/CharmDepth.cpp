#include "overlay/CharmDepth.hpp"

#include <QCache>
#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora::CharmDepth {

namespace {

constexpr int layerCacheLimit = 8;
constexpr int maskCacheLimit = 8;
constexpr int hookCacheLimit = 64;
constexpr std::uint8_t silhouetteAlpha = 60; // a pixel above this belongs to the silhouette
constexpr std::uint8_t hookAlpha = 40;       // a pixel above this counts for the hook and the hit test

struct LayerKey {
    qint64 image;
    int ratio; // device pixel ratio in hundredths
    friend bool operator==(const LayerKey&, const LayerKey&) = default;
};

size_t qHash(const LayerKey& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.image, key.ratio);
}

// The three caches are separate so each keeps its own count limit; whichever misses is recomputed alone, so
// an evicted mask or hook never leaves a charm that can no longer be hit or hung while its layers live on.
QCache<LayerKey, QList<QImage>>& layerCache()
{
    static QCache<LayerKey, QList<QImage>> cache(layerCacheLimit);
    return cache;
}

QCache<qint64, std::shared_ptr<const Mask>>& maskCache()
{
    static QCache<qint64, std::shared_ptr<const Mask>> cache(maskCacheLimit);
    return cache;
}

QCache<qint64, double>& hookCache()
{
    static QCache<qint64, double> cache(hookCacheLimit);
    return cache;
}

qreal saneRatio(qreal ratio)
{
    return std::isfinite(ratio) ? std::clamp<qreal>(ratio, 1, 4) : 1;
}

int ratioKey(qreal ratio)
{
    return qRound(saneRatio(ratio) * 100);
}

std::vector<std::uint8_t> alphaOf(const QImage& raster)
{
    const int w = raster.width();
    const int h = raster.height();
    std::vector<std::uint8_t> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(raster.constScanLine(y));
        std::uint8_t* out = alpha.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = std::uint8_t(qAlpha(row[x]));
    }
    return alpha;
}

QList<QImage> layersOf(const QImage& raster, const std::vector<std::uint8_t>& alpha, qreal ratio)
{
    const int w = raster.width();
    const int h = raster.height();
    const std::vector<float> field = heightField(alpha.data(), w, h);

    // How many layers each pixel belongs to: the thresholds rise with the layer, so the pixel is in layers
    // 0 ... count - 1.
    std::array<float, layerCount> threshold{};
    std::array<std::array<std::uint8_t, 256>, layerCount> shade{};
    for (int i = 0; i < layerCount; ++i) {
        threshold[size_t(i)] = float(i) / float(layerCount);
        const float t = layerShade(i);
        for (int c = 0; c < 256; ++c)
            shade[size_t(i)][size_t(c)] = std::uint8_t(std::min(255.0f, float(c) * t));
    }
    std::vector<std::uint8_t> depth(field.size());
    for (size_t p = 0; p < field.size(); ++p) {
        int count = 0;
        while (count < layerCount && field[p] > threshold[size_t(count)])
            ++count;
        depth[p] = std::uint8_t(count);
    }

    QList<QImage> layers;
    layers.reserve(layerCount);
    for (int i = 0; i < layerCount; ++i) {
        QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull())
            continue; // out of memory: this layer is left out
        const auto& lut = shade[size_t(i)];
        for (int y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(raster.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(layer.scanLine(y));
            const std::uint8_t* rowDepth = depth.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                const QRgb px = in[x];
                out[x] = rowDepth[x] > i ? qRgba(lut[qRed(px)], lut[qGreen(px)], lut[qBlue(px)], qAlpha(px)) : 0u;
            }
        }
        layer.setDevicePixelRatio(ratio);
        layers.append(layer);
    }
    return layers;
}

// Fills whichever of mask and hook is missing for the image, from the 384-pixel raster.
void fillMaskAndHook(const QImage& image, qint64 key, const QImage* rasterAtOne,
                     const std::vector<std::uint8_t>* alphaAtOne)
{
    const bool needMask = !maskCache().contains(key);
    const bool needHook = !hookCache().contains(key);
    if (!needMask && !needHook)
        return;
    QImage raster;
    std::vector<std::uint8_t> ownAlpha;
    if (!alphaAtOne) {
        raster = rasterAtOne ? *rasterAtOne : rasterise(image, 1);
        if (raster.isNull())
            return;
        ownAlpha = alphaOf(raster);
        alphaAtOne = &ownAlpha;
        rasterAtOne = &raster;
    }
    const int w = rasterAtOne->width();
    const int h = rasterAtOne->height();
    if (needHook)
        hookCache().insert(key, new double(hookX(alphaAtOne->data(), w, h)));
    if (needMask) {
        auto mask = std::make_shared<Mask>();
        mask->alpha = *alphaAtOne;
        mask->width = w;
        mask->height = h;
        maskCache().insert(key, new std::shared_ptr<const Mask>(std::move(mask)));
    }
}

} // namespace

float layerShade(int layer)
{
    if (layer >= layerCount - 1)
        return 1.0f;
    return 0.8f + 0.2f * float(layer + 1) / float(layerCount);
}

QSize rasterSize(QSize art, qreal devicePixelRatio)
{
    const qint64 w = art.width();
    const qint64 h = art.height();
    const qint64 longer = std::max(w, h);
    if (w <= 0 || h <= 0)
        return {};
    const qint64 side = qRound(rasterSide * saneRatio(devicePixelRatio));
    // Integer arithmetic: the truncation of width * side / longer is exact, with no rounding error of k.
    return QSize(int(std::max<qint64>(1, w * side / longer)), int(std::max<qint64>(1, h * side / longer)));
}

QImage rasterise(const QImage& image, qreal devicePixelRatio)
{
    const QSize size = rasterSize(image.size(), devicePixelRatio);
    if (image.isNull() || size.isEmpty())
        return {};
    const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage raster = source.size() == size
        ? source.copy()
        : source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (raster.format() != QImage::Format_ARGB32_Premultiplied)
        raster = raster.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    raster.setDevicePixelRatio(1);
    return raster;
}

std::vector<float> heightField(const std::uint8_t* alpha, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    const int w = width;
    const int h = height;
    // Whole numbers only, far below 2^24, so integer steps give exactly the single-precision distances.
    std::vector<int> d(size_t(w) * size_t(h));
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = alpha[i] > silhouetteAlpha ? 1000000000 : 0;

    for (int y = 0; y < h; ++y) {
        int* row = d.data() + size_t(y) * size_t(w);
        const int* up = y > 0 ? row - w : nullptr;
        for (int x = 0; x < w; ++x) {
            int v = row[x];
            if (v <= 0)
                continue;
            const int left = x > 0 ? row[x - 1] : 0;
            const int u = up ? up[x] : 0;
            const int ul = up && x > 0 ? up[x - 1] : 0;
            const int ur = up && x + 1 < w ? up[x + 1] : 0;
            v = std::min({v, left + 3, u + 3, ul + 4, ur + 4});
            row[x] = v;
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        int* row = d.data() + size_t(y) * size_t(w);
        const int* down = y + 1 < h ? row + w : nullptr;
        for (int x = w - 1; x >= 0; --x) {
            int v = row[x];
            if (v <= 0)
                continue;
            const int right = x + 1 < w ? row[x + 1] : 0;
            const int dn = down ? down[x] : 0;
            const int dr = down && x + 1 < w ? down[x + 1] : 0;
            const int dl = down && x > 0 ? down[x - 1] : 0;
            v = std::min({v, right + 3, dn + 3, dr + 4, dl + 4});
            row[x] = v;
        }
    }

    const float norm = float(std::max(w, h)) * 0.1f * 3.0f;
    std::vector<float> field(d.size());
    for (size_t i = 0; i < d.size(); ++i) {
        if (d[i] == 0) {
            field[i] = 0;
            continue;
        }
        const float t = std::min(1.0f, float(d[i]) / norm);
        field[i] = (2.0f - t) * t;
    }
    return field;
}

double hookX(const std::uint8_t* alpha, int width, int height)
{
    if (height <= 0 || width <= 0)
        return 0.5;
    const int w = width;
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = alpha + size_t(y) * size_t(w);
        if (std::any_of(row, row + w, [](std::uint8_t a) { return a > hookAlpha; })) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    if (top < 0)
        return 0.5;
    const int band = std::max(1, int(std::lround(double(bottom - top + 1) * 0.06)));
    double weighted = 0;
    double total = 0;
    for (int y = top; y < std::min(height, top + band); ++y) {
        const std::uint8_t* row = alpha + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const int a = row[x];
            if (a > hookAlpha) {
                weighted += (x + 0.5) * a;
                total += a;
            }
        }
    }
    return total > 0 ? weighted / total / w : 0.5;
}

std::optional<Depth> compute(const QImage& image, qreal devicePixelRatio)
{
    const qreal ratio = saneRatio(devicePixelRatio);
    const QImage raster = rasterise(image, ratio);
    if (raster.isNull())
        return std::nullopt;
    const std::vector<std::uint8_t> alpha = alphaOf(raster);
    Depth depth;
    depth.layers = layersOf(raster, alpha, ratio);

    const bool atOne = ratioKey(ratio) == 100;
    const QImage rasterAtOne = atOne ? raster : rasterise(image, 1);
    const std::vector<std::uint8_t> alphaAtOne = atOne ? alpha : alphaOf(rasterAtOne);
    auto mask = std::make_shared<Mask>();
    mask->alpha = alphaAtOne;
    mask->width = rasterAtOne.width();
    mask->height = rasterAtOne.height();
    depth.hook = hookX(alphaAtOne.data(), mask->width, mask->height);
    depth.mask = std::move(mask);
    return depth;
}

QList<QImage> layers(const QImage& image, qreal devicePixelRatio)
{
    if (image.isNull())
        return {};
    const qreal ratio = saneRatio(devicePixelRatio);
    const LayerKey key{image.cacheKey(), ratioKey(ratio)};
    if (const QList<QImage>* cached = layerCache().object(key))
        return *cached;

    const QImage raster = rasterise(image, ratio);
    if (raster.isNull())
        return {};
    const std::vector<std::uint8_t> alpha = alphaOf(raster);
    auto* computed = new QList<QImage>(layersOf(raster, alpha, ratio));
    const QList<QImage> result = *computed;
    layerCache().insert(key, computed);

    if (key.ratio == 100)
        fillMaskAndHook(image, key.image, &raster, &alpha);
    else
        fillMaskAndHook(image, key.image, nullptr, nullptr);
    return result;
}

std::shared_ptr<const Mask> mask(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    const qint64 key = image.cacheKey();
    if (!maskCache().contains(key))
        fillMaskAndHook(image, key, nullptr, nullptr);
    const std::shared_ptr<const Mask>* cached = maskCache().object(key);
    return cached ? *cached : nullptr;
}

double hookPosition(const QImage& image)
{
    if (image.isNull())
        return 0.5;
    const qint64 key = image.cacheKey();
    if (!hookCache().contains(key))
        fillMaskAndHook(image, key, nullptr, nullptr);
    const double* cached = hookCache().object(key);
    return cached ? *cached : 0.5;
}

bool hasCachedLayers(const QImage& image, qreal devicePixelRatio)
{
    return !image.isNull() && layerCache().contains(LayerKey{image.cacheKey(), ratioKey(devicePixelRatio)});
}

bool hasCachedMask(const QImage& image)
{
    return !image.isNull() && maskCache().contains(image.cacheKey());
}

bool hasCachedHook(const QImage& image)
{
    return !image.isNull() && hookCache().contains(image.cacheKey());
}

void clearCaches()
{
    layerCache().clear();
    maskCache().clear();
    hookCache().clear();
}

} // namespace velmora::CharmDepth
