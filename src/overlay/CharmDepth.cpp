#include "overlay/CharmDepth.hpp"

#include <QCache>
#include <QCoreApplication>
#include <QHashFunctions>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <sys/mman.h>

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

int layerKeepMs = defaultLayerKeepMs;

// Lets the cached layers go once no call has asked for layers in `layerKeepMs`. The timer belongs to the
// application object, so it goes with it; without one (or off its thread) the cache is kept as it is.
void keepLayersAWhile()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    static QPointer<QTimer> release;
    if (!release) {
        release = new QTimer(app);
        release->setSingleShot(true);
        QObject::connect(release, &QTimer::timeout, [] { layerCache().clear(); });
    }
    release->start(layerKeepMs);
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

// The twelve layers of one image live and die together, so they share one allocation: one block faults in
// far fewer pages than twelve separate images, and transparent huge pages can back it where the system allows.
// A large block is mapped on its own, so that letting it go gives its pages back to the system at once (freed
// into the allocator's heap they could stay resident).
std::shared_ptr<void> layerBlock(size_t bytes)
{
    constexpr size_t hugePage = size_t(2) << 20;
    if (bytes < hugePage) {
        void* memory = std::malloc(bytes);
        return memory ? std::shared_ptr<void>(memory, [](void* p) { std::free(p); }) : nullptr;
    }
    // Mapped one huge page larger than needed, then trimmed to an aligned run of whole huge pages.
    const size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* mapped = mmap(nullptr, rounded + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + hugePage - 1) / hugePage * hugePage;
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const size_t tail = start + rounded + hugePage - (aligned + rounded))
        munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    void* memory = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(memory, rounded, MADV_HUGEPAGE);
#endif
    return std::shared_ptr<void>(memory, [rounded](void* p) { munmap(p, rounded); });
}

QImage layerOver(const std::shared_ptr<void>& block, int index, int w, int h)
{
    auto* bytes = static_cast<uchar*>(block.get()) + size_t(index) * size_t(w) * size_t(h) * 4;
    // Each layer image keeps the block alive until its last copy is gone.
    auto* owner = new std::shared_ptr<void>(block);
    QImage layer(
        bytes, w, h, qsizetype(w) * 4, QImage::Format_ARGB32_Premultiplied,
        [](void* info) { delete static_cast<std::shared_ptr<void>*>(info); }, owner);
    if (layer.isNull())
        delete owner; // no image took it
    return layer;
}

QList<QImage> layersOf(const QImage& raster, const std::vector<std::uint8_t>& alpha, qreal ratio)
{
    const int w = raster.width();
    const int h = raster.height();
    const std::vector<float> field = heightField(alpha.data(), w, h);

    // How many layers each pixel belongs to: the thresholds rise with the layer, so the pixel is in layers
    // 0 ... count - 1. Rows whose deepest pixel misses a layer are cleared without looking at their pixels.
    std::array<float, layerCount> threshold{};
    for (int i = 0; i < layerCount; ++i)
        threshold[size_t(i)] = float(i) / float(layerCount);
    std::vector<std::uint8_t> depth(field.size());
    std::vector<std::uint8_t> rowDeepest(size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const float* in = field.data() + size_t(y) * size_t(w);
        std::uint8_t* out = depth.data() + size_t(y) * size_t(w);
        std::uint8_t deepest = 0;
        for (int x = 0; x < w; ++x) {
            std::uint8_t count = 0;
            for (int i = 0; i < layerCount; ++i)
                count = std::uint8_t(count + (in[x] > threshold[size_t(i)] ? 1 : 0));
            out[x] = count;
            deepest = std::max(deepest, count);
        }
        rowDeepest[size_t(y)] = deepest;
    }

    QList<QImage> layers;
    layers.reserve(layerCount);
    const std::shared_ptr<void> block = layerBlock(size_t(w) * size_t(h) * 4 * layerCount);
    for (int i = 0; i < layerCount; ++i) {
        QImage layer = block ? layerOver(block, i, w, h) : QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull())
            continue; // out of memory: this layer is left out
        const float t = layerShade(i);
        const auto level = std::uint8_t(i);
        uchar* outBits = layer.bits();
        const uchar* inBits = raster.constBits();
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<std::uint32_t*>(outBits + qsizetype(y) * layer.bytesPerLine());
            if (rowDeepest[size_t(y)] <= level) {
                std::fill(out, out + w, 0u);
                continue;
            }
            const auto* in = reinterpret_cast<const std::uint32_t*>(inBits + qsizetype(y) * raster.bytesPerLine());
            const std::uint8_t* rowDepth = depth.data() + size_t(y) * size_t(w);
            // Branch-free so that it vectorises: every pixel is shaded, then kept or cleared by its depth.
            for (int x = 0; x < w; ++x) {
                const std::uint32_t px = in[x];
                const auto r = std::uint32_t(int(float(int((px >> 16) & 0xffu)) * t));
                const auto g = std::uint32_t(int(float(int((px >> 8) & 0xffu)) * t));
                const auto b = std::uint32_t(int(float(int(px & 0xffu)) * t));
                const std::uint32_t shaded = (px & 0xff000000u) | (r << 16) | (g << 8) | b;
                const std::uint32_t keep = 0u - std::uint32_t(rowDepth[x] > level);
                out[x] = shaded & keep;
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
    QImage raster =
        source.size() == size ? source.copy() : source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
    // Distances on a grid with a one-pixel frame of zeros: outside neighbours count as 0 with no bounds tests.
    // Whole numbers far below 2^24, so integer steps give exactly the single-precision distances. A pixel at 0
    // stays 0 because every candidate is at least 3.
    const int stride = w + 2;
    std::vector<int> grid(size_t(stride) * size_t(h + 2), 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = alpha + size_t(y) * size_t(w);
        int* row = grid.data() + size_t(y + 1) * size_t(stride) + 1;
        for (int x = 0; x < w; ++x)
            row[x] = in[x] > silhouetteAlpha ? 1000000000 : 0;
    }

    for (int y = 1; y <= h; ++y) {
        int* __restrict row = grid.data() + size_t(y) * size_t(stride) + 1;
        const int* __restrict up = row - stride;
        for (int x = 0; x < w; ++x)
            row[x] = std::min(std::min(row[x], up[x] + 3), std::min(up[x - 1] + 4, up[x + 1] + 4));
        for (int x = 0; x < w; ++x)
            row[x] = std::min(row[x], row[x - 1] + 3);
    }
    for (int y = h; y >= 1; --y) {
        int* __restrict row = grid.data() + size_t(y) * size_t(stride) + 1;
        const int* __restrict down = row + stride;
        for (int x = 0; x < w; ++x)
            row[x] = std::min(std::min(row[x], down[x] + 3), std::min(down[x + 1] + 4, down[x - 1] + 4));
        for (int x = w - 1; x >= 0; --x)
            row[x] = std::min(row[x], row[x + 1] + 3);
    }

    const float norm = float(std::max(w, h)) * 0.1f * 3.0f;
    std::vector<float> field(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const int* row = grid.data() + size_t(y + 1) * size_t(stride) + 1;
        float* out = field.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const float t = std::min(1.0f, float(row[x]) / norm);
            out[x] = (2.0f - t) * t; // 0 where the distance is 0
        }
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
    std::vector<std::uint8_t> alphaAtOne = atOne ? alpha : alphaOf(rasterAtOne);
    auto mask = std::make_shared<Mask>();
    mask->alpha = std::move(alphaAtOne);
    mask->width = rasterAtOne.width();
    mask->height = rasterAtOne.height();
    depth.hook = hookX(mask->alpha.data(), mask->width, mask->height);
    depth.mask = std::move(mask);
    return depth;
}

QList<QImage> layers(const QImage& image, qreal devicePixelRatio)
{
    if (image.isNull())
        return {};
    const qreal ratio = saneRatio(devicePixelRatio);
    const LayerKey key{image.cacheKey(), ratioKey(ratio)};
    keepLayersAWhile();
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

void setLayerKeepTime(int ms)
{
    layerKeepMs = std::max(0, ms);
}

void clearCaches()
{
    layerCache().clear();
    maskCache().clear();
    hookCache().clear();
}

} // namespace velmora::CharmDepth
