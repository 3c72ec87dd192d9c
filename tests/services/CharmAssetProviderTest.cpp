#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "platform/DefaultsStore.hpp"
#include "support/TestCatalog.hpp"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <numbers>

using namespace velmora;

namespace {

// Takes the shared test charm and replaces only its symbol name.
QJsonObject charm(const QString& id, const QString& symbol, bool art)
{
    QJsonObject o = test::testCharm(id, art);
    o["systemSymbol"] = symbol;
    return o;
}

// Red, green and blue bands with a transparent corner and a grey pixel.
QImage testArt()
{
    // The bands fill rows 0 to 18. Row 19 stays transparent except for the grey pixel at its left
    // end, so (0, 19) checks greys and (29, 19) checks transparency.
    QImage image(30, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(0, 0, 10, 19, QColor(220, 40, 40));
    p.fillRect(10, 0, 10, 19, QColor(40, 200, 60));
    // Half transparent, so that a hue change that touches alpha shows up at (25, 5).
    p.fillRect(20, 0, 10, 19, QColor(30, 60, 210, 128));
    p.end();
    image.setPixelColor(0, 19, QColor(128, 128, 128));
    return image;
}

class CharmAssetProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QJsonObject doc =
            test::worldCatalog(QJsonArray{charm("nazar", "eye", true), charm("drishtiBommai", "face.smiling", true),
                                          charm("noArt", "eye", false), charm("nothing", "no.such.symbol", false)});
        defaults = std::make_unique<DefaultsStore>(std::make_unique<MemoryDefaultsBackend>());
        QString error;
        catalog = test::makeTestCatalog(dir.path(), doc, *defaults, network,
                                        {{"nazar", testArt()}, {"drishtiBommai", testArt()}}, &error);
        ASSERT_TRUE(catalog) << qPrintable(error);
    }

    // Members go in reverse order: the catalog is destroyed before the defaults, the network
    // manager and the folder it was built with.
    QTemporaryDir dir;
    QNetworkAccessManager network;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<CharmCatalog> catalog;
};

} // namespace

TEST_F(CharmAssetProviderTest, OnlyTheCyclingCharmChangesHue)
{
    const auto nazar0 = CharmAssetProvider::loadedImage(*catalog, catalog->definition(CharmID("nazar")), 0);
    const auto nazar3 = CharmAssetProvider::loadedImage(*catalog, catalog->definition(CharmID("nazar")), 3);
    ASSERT_TRUE(nazar0 && nazar3);
    // An ordinary charm gives the same picture for 0 and for 3.
    EXPECT_EQ(*nazar0, *nazar3);
    const auto cycled0 = CharmAssetProvider::loadedImage(*catalog, catalog->definition(CharmID("drishtiBommai")), 0);
    const auto cycled3 = CharmAssetProvider::loadedImage(*catalog, catalog->definition(CharmID("drishtiBommai")), 3);
    ASSERT_TRUE(cycled0 && cycled3);
    EXPECT_EQ(*cycled0, *nazar0);
    // The angle is 0.7 radians per unit: 3 gives 2.1, about a third of a turn, enough to change
    // the red band clearly.
    EXPECT_EQ(*cycled3, CharmAssetProvider::hueAdjusted(*cycled0, 3 * 0.7f));
    EXPECT_NE(cycled3->pixel(5, 5), cycled0->pixel(5, 5));
    EXPECT_EQ(qAlpha(cycled3->pixel(25, 5)), qAlpha(cycled0->pixel(25, 5)));
}

TEST_F(CharmAssetProviderTest, HueRotationKeepsGreysAlphaAndAFullTurn)
{
    const QImage art = testArt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(CharmAssetProvider::hueAdjusted(art, 0.0f), art);
    // A full turn as a float is not exact and the channels are rounded, so each may differ by 1;
    // alpha may not differ.
    const QImage turned = CharmAssetProvider::hueAdjusted(art, static_cast<float>(2 * std::numbers::pi));
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x) {
            const QRgb a = art.pixel(x, y), b = turned.pixel(x, y);
            ASSERT_EQ(qAlpha(a), qAlpha(b));
            ASSERT_LE(std::abs(qRed(a) - qRed(b)), 1);
            ASSERT_LE(std::abs(qGreen(a) - qGreen(b)), 1);
            ASSERT_LE(std::abs(qBlue(a) - qBlue(b)), 1);
        }
    const QImage third = CharmAssetProvider::hueAdjusted(art, static_cast<float>(2 * std::numbers::pi / 3));
    // Grey has no hue, so here even a third of a turn must give exactly the same pixel.
    EXPECT_EQ(third.pixel(0, 19), art.pixel(0, 19)) << "grey stays grey";
    EXPECT_EQ(qAlpha(third.pixel(29, 19)), 0);
    // a third of a turn takes red to green
    EXPECT_GT(qGreen(third.pixel(5, 5)), qRed(third.pixel(5, 5)));
}

TEST_F(CharmAssetProviderTest, FallbacksAreNeverNull)
{
    const auto noArt = catalog->definition(CharmID("noArt"));
    // loadedImage gives nothing without art, whereas image goes on to the symbol and then to a
    // blank picture, so its callers always have something to draw.
    EXPECT_FALSE(CharmAssetProvider::loadedImage(*catalog, noArt, 0));
    const QImage symbol = CharmAssetProvider::image(*catalog, noArt, 0);
    ASSERT_FALSE(symbol.isNull());
    EXPECT_EQ(std::max(symbol.width(), symbol.height()), 94);
    EXPECT_EQ(symbol.text("Description"), "noArt");

    const QImage blank = CharmAssetProvider::image(*catalog, catalog->definition(CharmID("nothing")), 0);
    // With an unknown symbol, image gives a clear picture of 120 by 120.
    EXPECT_EQ(blank.size(), QSize(120, 120));
    EXPECT_EQ(qAlpha(blank.pixel(60, 60)), 0);

    // symbolImage itself does draw something for an unknown name: 40 points at a ratio of 2 make
    // 80 pixels on the longer side.
    const QImage pendant = CharmAssetProvider::symbolImage("no.such.symbol", 40, Qt::black, 2.0);
    EXPECT_EQ(pendant.devicePixelRatio(), 2.0);
    EXPECT_EQ(std::max(pendant.width(), pendant.height()), 80);
}

TEST_F(CharmAssetProviderTest, StatusIconIsOneSharpVectorIcon)
{
    const QIcon& a = CharmAssetProvider::statusImage(CharmAssetProvider::StatusTint::dark);
    const QIcon& b = CharmAssetProvider::statusImage(CharmAssetProvider::StatusTint::dark);
    EXPECT_EQ(&a, &b);
    const QImage small = a.pixmap(QSize(18, 18)).toImage();
    const QImage big = a.pixmap(QSize(72, 72)).toImage();
    EXPECT_EQ(big.size(), QSize(72, 72));
    // The cord at the top centre, the dot in the ring's hole, nothing in the corners.
    EXPECT_GT(qAlpha(big.pixel(36, 4)), 200);
    EXPECT_GT(qAlpha(big.pixel(36, 46)), 200);
    EXPECT_EQ(qAlpha(big.pixel(36, 37)), 0) << "the hole between the dot and the ring";
    EXPECT_GT(qAlpha(big.pixel(36, 67)), 200) << "the ring's lower edge";
    EXPECT_EQ(qAlpha(big.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(small.pixel(0, 17)), 0);
    const QImage dimmed =
        CharmAssetProvider::statusImage(CharmAssetProvider::StatusTint::dark, true).pixmap(QSize(72, 72)).toImage();
    EXPECT_LT(qAlpha(dimmed.pixel(36, 46)), qAlpha(big.pixel(36, 46)));
    EXPECT_EQ(CharmAssetProvider::statusTintFor(QColor(30, 30, 30)), CharmAssetProvider::StatusTint::light);
    EXPECT_EQ(CharmAssetProvider::statusTintFor(QColor(240, 240, 240)), CharmAssetProvider::StatusTint::dark);
}

TEST_F(CharmAssetProviderTest, SymbolSizesBeyondAPictureAreRefused)
{
    struct Row {
        double points;
        double ratio;
    };
    // Finite but far too large: the pixel size would not fit an int, nor the picture in memory.
    const Row rows[] = {{1e12, 1}, {40, 1e12}, {1e-9, 1e12}, {4096, 2}, {5000, 1}};
    // The points and the ratio need limits of their own: 1e-9 points at 1e12 would be only 1000
    // pixels, yet it is refused as well. The last two rows ask for 8192 and 5000 pixels.
    for (const Row& row : rows)
        EXPECT_TRUE(CharmAssetProvider::symbolImage("eye", row.points, Qt::black, row.ratio).isNull())
            << row.points << " points at " << row.ratio;
}
