#include "overlay/CharmDepth.hpp"

#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

QImage filled(int w, int h, QRgb premultiplied)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(premultiplied);
    return image;
}

QRgb pixelAt(const QImage& image, int x, int y)
{
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
}

// Expected height of a pixel at chamfer distance d in a raster whose longer side is `side`.
float expectedHeight(int distance, int side)
{
    if (distance == 0)
        return 0;
    const float norm = float(side) * 0.1f * 3.0f;
    const float t = std::min(1.0f, float(distance) / norm);
    return (2.0f - t) * t;
}

// A ring at 30% of the width on top of a wide body centred at 60%: only the ring lies in the top 6% of rows.
QImage ringArt()
{
    QImage image = filled(400, 400, 0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 8));
    p.drawEllipse(QPointF(120, 40), 24, 24);
    p.fillRect(QRectF(140, 80, 200, 300), Qt::red);
    return image;
}

class CharmDepthTest : public ::testing::Test {
protected:
    void SetUp() override { CharmDepth::clearCaches(); }
    void TearDown() override
    {
        CharmDepth::clearCaches();
        CharmDepth::setLayerKeepTime(CharmDepth::defaultLayerKeepMs);
    }
};

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST_F(CharmDepthTest, RasterisesToLongerSideOf384)
{
    struct Case {
        QSize art;
        QSize raster;
    };
    const Case cases[] = {{{1000, 500}, {384, 192}},
                          {{120, 120}, {384, 384}},
                          {{1, 2000}, {1, 384}},
                          {{500, 1000}, {192, 384}},
                          {{384, 384}, {384, 384}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.art.width()).arg(c.art.height()).toStdString());
        const QImage art = filled(c.art.width(), c.art.height(), 0xff336699);
        const QList<QImage> layers = CharmDepth::layers(art);
        ASSERT_EQ(layers.size(), 12);
        for (const QImage& layer : layers) {
            EXPECT_EQ(layer.size(), c.raster);
            EXPECT_EQ(layer.format(), QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(layer.devicePixelRatio(), 1.0);
        }
        const auto mask = CharmDepth::mask(art);
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->width, c.raster.width());
        EXPECT_EQ(mask->height, c.raster.height());
        EXPECT_EQ(mask->alpha.size(), size_t(c.raster.width() * c.raster.height()));
    }
}

TEST_F(CharmDepthTest, PixelRatioRasterisesFinerAndKeepsLogicalSize)
{
    const QImage art = filled(1000, 500, 0xff336699);
    const QList<QImage> sharp = CharmDepth::layers(art, 2);
    ASSERT_EQ(sharp.size(), 12);
    EXPECT_EQ(sharp.front().size(), QSize(768, 384));
    EXPECT_EQ(sharp.front().devicePixelRatio(), 2.0);
    EXPECT_EQ(sharp.front().deviceIndependentSize(), QSizeF(384, 192));
    // The hit mask stays at 384 pixels whatever the display.
    const auto mask = CharmDepth::mask(art);
    ASSERT_TRUE(mask);
    EXPECT_EQ(QSize(mask->width, mask->height), QSize(384, 192));
    // Each ratio has its own layers.
    EXPECT_EQ(CharmDepth::layers(art, 1).front().size(), QSize(384, 192));
    EXPECT_TRUE(CharmDepth::hasCachedLayers(art, 2));
    // Nonsense ratios fall back to 1.
    EXPECT_EQ(CharmDepth::rasterSize({1000, 500}, std::nan("")), QSize(384, 192));
    EXPECT_EQ(CharmDepth::rasterSize({1000, 500}, 0.25), QSize(384, 192));
}

TEST_F(CharmDepthTest, OpaqueSquareHeightsRiseByThreePerStep)
{
    const int side = 384;
    const std::vector<std::uint8_t> alpha(size_t(side) * side, 255);
    const std::vector<float> field = CharmDepth::heightField(alpha, side, side);
    ASSERT_EQ(field.size(), alpha.size());
    const int y = side / 2;
    for (int n = 1; n <= 60; ++n) {
        SCOPED_TRACE(n);
        // The pixel n straight steps in from the left edge has the distance 3n.
        EXPECT_FLOAT_EQ(field[size_t(y) * side + size_t(n - 1)], expectedHeight(3 * n, side));
    }
    EXPECT_LT(field[size_t(y) * side + 37], 1.0f); // 38th pixel
    EXPECT_EQ(field[size_t(y) * side + 38], 1.0f); // 39th pixel: 117 >= 115.2
    EXPECT_EQ(field[size_t(y) * side + side / 2], 1.0f);
    // A corner pixel is one step from two outside neighbours: distance 3, not 4.
    EXPECT_FLOAT_EQ(field[0], expectedHeight(3, side));
    // (1, 1): two straight steps (6) beat a straight and a diagonal step (7).
    EXPECT_FLOAT_EQ(field[size_t(1) * side + 1], expectedHeight(6, side));

    // A hole far from the border: a diagonal step counts 4.
    std::vector<std::uint8_t> holed = alpha;
    holed[size_t(100) * side + 100] = 0;
    const std::vector<float> around = CharmDepth::heightField(holed, side, side);
    EXPECT_FLOAT_EQ(around[size_t(100) * side + 101], expectedHeight(3, side));
    EXPECT_FLOAT_EQ(around[size_t(101) * side + 101], expectedHeight(4, side));
    EXPECT_FLOAT_EQ(around[size_t(99) * side + 99], expectedHeight(4, side));
    EXPECT_FLOAT_EQ(around[size_t(101) * side + 102], expectedHeight(7, side));
    EXPECT_EQ(around[size_t(100) * side + 100], 0.0f);
}

TEST_F(CharmDepthTest, LonePixelAndFringesAndDiagonals)
{
    const int side = 384;
    std::vector<std::uint8_t> alpha(size_t(side) * side, 0);
    alpha[size_t(100) * side + 200] = 255;
    alpha[size_t(300) * side + 50] = 60; // a soft fringe: outside the silhouette
    std::vector<float> field = CharmDepth::heightField(alpha, side, side);
    EXPECT_NEAR(field[size_t(100) * side + 200], 0.051, 0.0005);
    EXPECT_EQ(field[size_t(300) * side + 50], 0.0f);

    // A 5x5 block inside transparency: the centre is 3 straight steps from the outside, distance 9.
    alpha.assign(size_t(side) * side, 0);
    for (int y = 10; y < 15; ++y)
        for (int x = 10; x < 15; ++x)
            alpha[size_t(y) * side + x] = 61;
    field = CharmDepth::heightField(alpha, side, side);
    EXPECT_FLOAT_EQ(field[size_t(12) * side + 12], expectedHeight(9, side));
    EXPECT_FLOAT_EQ(field[size_t(11) * side + 11], expectedHeight(6, side));
    EXPECT_FLOAT_EQ(field[size_t(10) * side + 12], expectedHeight(3, side));
    EXPECT_EQ(field[size_t(9) * side + 12], 0.0f);
}

TEST_F(CharmDepthTest, LayerShadesAndCores)
{
    // An opaque 384x384 square: no scaling, so the raster holds exactly these values.
    const QImage art = filled(384, 384, qRgba(200, 100, 50, 255));
    const QList<QImage> layers = CharmDepth::layers(art);
    ASSERT_EQ(layers.size(), 12);

    EXPECT_NEAR(CharmDepth::layerShade(0), 0.8167, 0.0001);
    EXPECT_NEAR(CharmDepth::layerShade(10), 0.9833, 0.0001);
    EXPECT_EQ(CharmDepth::layerShade(11), 1.0f);

    const QRgb centre11 = pixelAt(layers[11], 192, 192);
    EXPECT_EQ(centre11, qRgba(200, 100, 50, 255)); // the top layer keeps the art's colours
    const QRgb centre0 = pixelAt(layers[0], 192, 192);
    EXPECT_EQ(qRed(centre0), 163); // trunc(200 * 0.8167)
    EXPECT_EQ(qGreen(centre0), 81);
    EXPECT_EQ(qBlue(centre0), 40);
    EXPECT_EQ(qAlpha(centre0), 255);
    for (int i = 0; i < 12; ++i) {
        const float t = CharmDepth::layerShade(i);
        const QRgb c = pixelAt(layers[i], 192, 192);
        EXPECT_EQ(qRed(c), int(200 * t)) << i;
        EXPECT_EQ(qAlpha(c), 255) << i;
    }

    // Layer i holds the pixels higher than i/12. Along the middle row, count each layer's pixels from the
    // left edge up to the centre and compare with the height field.
    std::vector<std::uint8_t> alpha(384 * 384, 255);
    const std::vector<float> field = CharmDepth::heightField(alpha, 384, 384);
    for (int i = 0; i < 12; ++i) {
        for (int x = 0; x < 192; ++x) {
            const bool inside = field[size_t(192) * 384 + x] > float(i) / 12.0f;
            EXPECT_EQ(qAlpha(pixelAt(layers[i], x, 192)) != 0, inside) << "layer " << i << " x " << x;
        }
    }
    // The border pixel (height 0.051) is only in layer 0.
    EXPECT_NE(qAlpha(pixelAt(layers[0], 0, 192)), 0);
    EXPECT_EQ(pixelAt(layers[1], 0, 192), 0u);
}

TEST_F(CharmDepthTest, SoftFringesBelongToNoLayer)
{
    QImage art = filled(384, 384, 0);
    QPainter p(&art);
    p.fillRect(0, 0, 192, 384, QColor(0, 0, 0, 60));
    p.fillRect(192, 0, 192, 384, QColor(0, 0, 0, 61));
    p.end();
    const QList<QImage> layers = CharmDepth::layers(art);
    ASSERT_FALSE(layers.isEmpty());
    EXPECT_EQ(pixelAt(layers[0], 100, 100), 0u);
    EXPECT_EQ(qAlpha(pixelAt(layers[0], 300, 100)), 61);
    // The mask keeps every alpha, fringes included.
    const auto mask = CharmDepth::mask(art);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->alpha[size_t(100) * 384 + 100], 60);
}

TEST_F(CharmDepthTest, HookOfRingAndEmptyArt)
{
    // Exact alpha: rows 0-1 hold a ring piece from x 28 to 31 in a width of 100, centred at 30.
    std::vector<std::uint8_t> alpha(100 * 50, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 28; x < 32; ++x)
            alpha[size_t(y) * 100 + x] = 255;
    for (int y = 2; y < 50; ++y)
        for (int x = 40; x < 100; ++x)
            alpha[size_t(y) * 100 + x] = 200;
    // 50 opaque rows: the band is round(3.0) = 3 rows, reaching into the body's first row.
    const double withBody = CharmDepth::hookX(alpha, 100, 50);
    double weighted = 0, total = 0;
    for (int x = 28; x < 32; ++x) {
        weighted += 2 * (x + 0.5) * 255;
        total += 2 * 255;
    }
    for (int x = 40; x < 100; ++x) {
        weighted += (x + 0.5) * 200;
        total += 200;
    }
    EXPECT_DOUBLE_EQ(withBody, weighted / total / 100);

    std::vector<std::uint8_t> ringOnly(100 * 20, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 28; x < 32; ++x)
            ringOnly[size_t(y) * 100 + x] = 41;
    ringOnly[5 * 100 + 90] = 40; // not above 40: ignored
    EXPECT_DOUBLE_EQ(CharmDepth::hookX(ringOnly, 100, 20), 0.30);

    // Drawn art, through the raster.
    EXPECT_NEAR(CharmDepth::hookPosition(ringArt()), 0.3, 0.003);

    const std::vector<std::uint8_t> empty(100 * 20, 40);
    EXPECT_EQ(CharmDepth::hookX(empty, 100, 20), 0.5);
    EXPECT_EQ(CharmDepth::hookX(empty.data(), 100, 0), 0.5);
    EXPECT_EQ(CharmDepth::hookPosition(filled(300, 200, 0)), 0.5);
}

TEST_F(CharmDepthTest, NullImageYieldsNothingAndCachesNothing)
{
    const QImage none;
    EXPECT_TRUE(CharmDepth::layers(none).isEmpty());
    EXPECT_EQ(CharmDepth::mask(none), nullptr);
    EXPECT_EQ(CharmDepth::hookPosition(none), 0.5);
    EXPECT_FALSE(CharmDepth::compute(none).has_value());
    EXPECT_FALSE(CharmDepth::hasCachedLayers(none));
}

TEST_F(CharmDepthTest, CachedByImageIdentity)
{
    const QImage art = ringArt();
    const QList<QImage> first = CharmDepth::layers(art);
    ASSERT_EQ(first.size(), 12);
    EXPECT_TRUE(CharmDepth::hasCachedMask(art));
    EXPECT_TRUE(CharmDepth::hasCachedHook(art));

    const QImage sameObject = art; // shares the pixels and the identity
    const QList<QImage> again = CharmDepth::layers(sameObject);
    ASSERT_EQ(again.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(again[i].cacheKey(), first[i].cacheKey());

    const QImage samePicture = art.copy(); // a new image: computed anew
    const QList<QImage> fresh = CharmDepth::layers(samePicture);
    ASSERT_EQ(fresh.size(), 12);
    EXPECT_NE(fresh[0].cacheKey(), first[0].cacheKey());
    EXPECT_EQ(fresh[5], first[5]); // same pixels

    // Changing an image's pixels gives it a new identity, so stale layers are never served.
    QImage edited = art;
    edited.fill(0);
    EXPECT_FALSE(CharmDepth::hasCachedLayers(edited));
    EXPECT_EQ(qAlpha(pixelAt(CharmDepth::layers(edited)[0], 110, 20)), 0);
}

TEST_F(CharmDepthTest, EvictedMaskComesBackWhileLayersStayCached)
{
    const QImage art = ringArt();
    const QList<QImage> layers = CharmDepth::layers(art);
    const auto original = CharmDepth::mask(art);
    ASSERT_TRUE(original);

    // Eight other charms hit-tested: the mask cache (8) drops this art's mask; its layers stay.
    QList<QImage> others;
    for (int i = 0; i < 8; ++i) {
        others.append(filled(50 + i, 50, 0xff000000));
        ASSERT_TRUE(CharmDepth::mask(others.back()));
    }
    EXPECT_FALSE(CharmDepth::hasCachedMask(art));
    EXPECT_TRUE(CharmDepth::hasCachedLayers(art));

    const auto back = CharmDepth::mask(art);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, original->width);
    EXPECT_EQ(back->height, original->height);
    EXPECT_EQ(back->alpha, original->alpha);
    // The layers were not rebuilt for it.
    EXPECT_EQ(CharmDepth::layers(art).front().cacheKey(), layers.front().cacheKey());
}

TEST_F(CharmDepthTest, EvictedHookComesBackWhileLayersStayCached)
{
    const QImage art = ringArt();
    const QList<QImage> layers = CharmDepth::layers(art);
    QList<QImage> others;
    for (int i = 0; i < 64; ++i) {
        others.append(filled(20, 20 + i, 0xff000000));
        CharmDepth::hookPosition(others.back());
    }
    EXPECT_FALSE(CharmDepth::hasCachedHook(art));
    EXPECT_TRUE(CharmDepth::hasCachedLayers(art));
    EXPECT_NEAR(CharmDepth::hookPosition(art), 0.3, 0.003);
    EXPECT_EQ(CharmDepth::layers(art).front().cacheKey(), layers.front().cacheKey());
}

TEST_F(CharmDepthTest, LayersCacheHoldsEightImages)
{
    QList<QImage> arts;
    for (int i = 0; i < 9; ++i) {
        arts.append(filled(40 + i, 40, 0xff204060));
        CharmDepth::layers(arts.back());
    }
    EXPECT_FALSE(CharmDepth::hasCachedLayers(arts.front()));
    for (int i = 1; i < 9; ++i)
        EXPECT_TRUE(CharmDepth::hasCachedLayers(arts[i])) << i;
}

TEST_F(CharmDepthTest, LayersNobodyAsksForGoAndComeBackTheSame)
{
    CharmDepth::setLayerKeepTime(600); // with room for a slow (sanitized, loaded) build between the asks
    const QImage art = ringArt();
    QList<QImage> first;
    for (const QImage& layer : CharmDepth::layers(art))
        first.append(layer.copy());
    ASSERT_EQ(first.size(), 12);

    // Asked for again and again (a size being dragged), they stay.
    for (int i = 0; i < 6; ++i) {
        runEventLoop(150);
        ASSERT_TRUE(CharmDepth::hasCachedLayers(art)) << i;
        CharmDepth::layers(art);
    }
    // Left alone, they go; the small mask and hook stay for hit tests and the cord.
    runEventLoop(1500);
    EXPECT_FALSE(CharmDepth::hasCachedLayers(art));
    EXPECT_TRUE(CharmDepth::hasCachedMask(art));
    EXPECT_TRUE(CharmDepth::hasCachedHook(art));

    const QList<QImage> again = CharmDepth::layers(art);
    ASSERT_EQ(again.size(), first.size());
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_EQ(again[i], first[i]) << i;
    EXPECT_TRUE(CharmDepth::hasCachedLayers(art));
}

TEST_F(CharmDepthTest, ComputeMatchesCachedResult)
{
    const QImage art = ringArt();
    const auto depth = CharmDepth::compute(art);
    ASSERT_TRUE(depth);
    const QList<QImage> cached = CharmDepth::layers(art);
    ASSERT_EQ(depth->layers.size(), cached.size());
    for (qsizetype i = 0; i < cached.size(); ++i)
        EXPECT_EQ(depth->layers[i], cached[i]) << i;
    EXPECT_EQ(depth->mask->alpha, CharmDepth::mask(art)->alpha);
    EXPECT_EQ(depth->hook, CharmDepth::hookPosition(art));
}

} // namespace
