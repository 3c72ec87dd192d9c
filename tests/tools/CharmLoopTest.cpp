#include "overlay/CharmCanvasView.hpp"
#include "platform/DesktopAppearance.hpp"
#include "overlay/CharmDepth.hpp"
#include "services/CatalogDocument.hpp"
#include "services/PhotoStore.hpp"
#include "support/CharmArt.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/TestAppModel.hpp"
#include "ui/Brand.hpp"
#include "ui/DropSheet.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString buildDir()
{
    return qEnvironmentVariable("VELMORA_BUILD_DIR");
}

QString artifacts()
{
    const QString folder = buildDir() + "/test-artifacts";
    QDir().mkpath(folder);
    return folder;
}

// Where a picture's loop begins under a cord tied at column `hook` (a fraction of the width): the fractions
// (hook, y) of the first row that holds a visible pixel in the columns around it.
QPointF loopTop(const QImage& picture, double hook)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int from = std::max(0, int(std::floor(w * (hook - 0.015))));
    const int to = std::min(w - 1, int(std::ceil(w * (hook + 0.015))));
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = from; x <= to; ++x)
            if (qAlpha(row[x]) > 40)
                return {hook, double(y) / image.height()};
    }
    return {hook, 1};
}

// The cord must reach the loop: the loop begins at most 1% of the picture's box below the cord's end (no
// gap to see) and at most 6% above it (the end lies in the ring), on the cord's line.
void expectCordReachesLoop(QPointF loop, QPointF cordEnd, double side, const QString& what)
{
    EXPECT_LE(loop.y() - cordEnd.y(), side * 0.01) << qPrintable(what) << ": the cord ends above the loop";
    EXPECT_GE(loop.y() - cordEnd.y(), -side * 0.06) << qPrintable(what) << ": the cord ends deep in the picture";
    EXPECT_LE(std::abs(loop.x() - cordEnd.x()), side * 0.02) << qPrintable(what) << ": the cord misses the loop";
}

// Every charm of the catalog that the build made, with its picture.
struct Picture {
    CharmDefinition charm;
    QImage image;
};

QList<Picture> catalogPictures()
{
    const QString host = buildDir() + "/catalog-host";
    const auto doc = CatalogDocument::read(readAll(host + "/catalog.json"));
    EXPECT_TRUE(doc.has_value());
    QList<Picture> out;
    if (!doc)
        return out;
    for (const CharmDefinition& c : doc->charms)
        if (c.art)
            out.append({c, QImage(host + "/art/" + *c.art)});
    return out;
}

// A canvas that hangs one charm with `art`, as the desktop overlay and the live preview hang it.
std::unique_ptr<CharmCanvasView> hung(const CharmDefinition& charm, const QImage& art, QSizeF size = {400, 520})
{
    CharmCanvasView::Sources sources = velmora::testing::testSources(art);
    sources.definition = [charm](const CharmID&) { return charm; };
    auto canvas = std::make_unique<CharmCanvasView>(nullptr, sources);
    velmora::testing::hangCharm(*canvas, charm.id.rawValue, size);
    return canvas;
}

QPointF toPoint(Vec2 v)
{
    return {v.x, v.y};
}

// The three locket frames of one photo, in a photo folder of their own.
class LocketFrames {
public:
    LocketFrames()
    {
        PhotoStore::setFolder(dir.path());
        QImage photo(600, 450, QImage::Format_RGB32);
        QPainter p(&photo);
        p.fillRect(photo.rect(), QColor(70, 130, 180));
        p.fillRect(QRect(0, 0, 300, 225), QColor(240, 200, 120));
        p.fillRect(QRect(300, 225, 300, 225), QColor(200, 90, 110));
        p.end();
        const QString path = dir.filePath("photo.png");
        photo.save(path);
        id = PhotoStore::importPhoto(path);
    }
    ~LocketFrames() { PhotoStore::setFolder(QString()); }

    StudioSettings studio(const QString& shape) const
    {
        StudioSettings s;
        s.photoID = id;
        s.shape = shape;
        return s;
    }

    QTemporaryDir dir;
    QString id;
};

CharmDefinition photoCharm()
{
    CharmDefinition d;
    d.id = CharmID(QStringLiteral("photo"));
    d.name = QStringLiteral("Photo Locket");
    return d;
}

const QStringList shapes{"round", "heart", "cutout"};

} // namespace

// The desktop charm and the live preview: every picture's loop at the end of its cord.
TEST(CharmLoopTest, EveryCatalogPictureHangsFromTheEndOfItsCord)
{
    const QList<Picture> pictures = catalogPictures();
    ASSERT_GE(pictures.size(), 100);
    for (const Picture& p : pictures) {
        ASSERT_FALSE(p.image.isNull()) << qPrintable(p.charm.id.rawValue);
        auto canvas = hung(p.charm, p.image);
        const QPointF loop = loopTop(p.image, CharmDepth::hookPosition(p.image));
        expectCordReachesLoop(canvas->artPoint(loop.x(), loop.y()), toPoint(canvas->physics.loopPoint()),
                              canvas->physics.size, p.charm.id.rawValue);
    }
}

TEST(CharmLoopTest, EveryLocketFrameHangsFromTheEndOfItsCord)
{
    LocketFrames frames;
    for (const QString& shape : shapes) {
        const auto framed = PhotoStore::image(frames.studio(shape));
        ASSERT_TRUE(framed) << qPrintable(shape);
        auto canvas = hung(photoCharm(), *framed);
        canvas->photoImage = framed;
        const QPointF loop = loopTop(*framed, 0.5);
        expectCordReachesLoop(canvas->artPoint(loop.x(), loop.y()), toPoint(canvas->physics.loopPoint()),
                              canvas->physics.size, shape);
    }
}

// The drop sheet's featured figures, as wide as a row of one to six charms leaves them.
TEST(CharmLoopTest, EveryFeaturedFigureHangsFromTheEndOfItsCord)
{
    const QPointF cordEnd(0, FeaturedStage::cordHeight);
    const auto check = [&](const QImage& image, double loopY, std::optional<double> hook, bool locket,
                           const QString& what) {
        for (double width : {504.0, 247.0, 160.0, 75.7, 40.0}) {
            const QRectF r = FeaturedStage::pictureRect(image.deviceIndependentSize(), width, loopY, hook, locket);
            ASSERT_FALSE(r.isEmpty()) << qPrintable(what);
            const QPointF loop = loopTop(image, hook.value_or(0.5));
            const QPointF at(r.left() + r.width() * loop.x(), r.top() + r.height() * loop.y());
            expectCordReachesLoop(at, cordEnd, std::max(r.width(), r.height()),
                                  what + QStringLiteral(" at width ") + QString::number(width));
        }
    };
    for (const Picture& p : catalogPictures())
        check(p.image, p.charm.shape().loopY, CharmDepth::hookPosition(p.image), false, p.charm.id.rawValue);
    LocketFrames frames;
    for (const QString& shape : shapes)
        check(*PhotoStore::image(frames.studio(shape)), photoCharm().shape().loopY, std::nullopt, true, shape);
}

// Pictures to look at: the hypercar and the heart locket on their cords, and a drop of six on its stage.
TEST(CharmLoopTest, PicturesOfHungCharms)
{
    for (const Picture& p : catalogPictures()) {
        if (p.charm.id.rawValue != u"midnightHypercar")
            continue;
        auto canvas = hung(p.charm, p.image, {300, 380});
        for (int ratio : {1, 2})
            EXPECT_TRUE(velmora::testing::renderFrame(*canvas, ratio)
                            .save(artifacts() + QString("/loop-hypercar-%1x.png").arg(ratio)));
    }
    {
        LocketFrames frames;
        auto canvas = hung(photoCharm(), *PhotoStore::image(frames.studio("heart")), {300, 380});
        canvas->photoImage = PhotoStore::image(frames.studio("heart"));
        for (int ratio : {1, 2})
            EXPECT_TRUE(velmora::testing::renderFrame(*canvas, ratio)
                            .save(artifacts() + QString("/loop-heart-locket-%1x.png").arg(ratio)));
    }
    const QString bundle = buildDir() + "/share/velmora/Velmora_Velmora.bundle";
    QJsonObject doc = QJsonDocument::fromJson(readAll(bundle + "/catalog.json")).object();
    test::TestAppModel::Setup setup;
    for (const QJsonValue& v : doc.value("charms").toArray()) {
        const QString asset = v.toObject().value("assetName").toString();
        if (!asset.isEmpty())
            setup.art.insert(asset, QImage(bundle + "/Charms/" + asset + ".png"));
    }
    const QJsonArray six{"midnightHypercar", "nazar", "daruma", "windChime", "icedLatte", "hamsa"};
    doc.insert(
        "drop",
        QJsonObject{{"id", "six"}, {"title", "Six"}, {"text", "Six charms."}, {"featured", six}, {"charms", six}});
    setup.catalog = doc;
    test::TestAppModel env(setup);
    ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
    QList<CharmDefinition> featured;
    for (const QJsonValue& id : six)
        featured << env.catalog().definition(CharmID(id.toString()));
    for (const char* scheme : {"light", "dark"}) {
        test::EnvironmentValue forced("VELMORA_COLOR_SCHEME", scheme);
        DesktopAppearance::shared().refresh();
        FeaturedStage stage(env.model());
        stage.setCharms(featured);
        stage.resize(504, FeaturedStage::stageHeight);
        for (int ratio : {1, 2}) {
            QImage image(stage.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Brand::paper());
            stage.render(&image);
            EXPECT_TRUE(image.save(artifacts() + QString("/loop-drop-stage-%1-%2x.png").arg(scheme).arg(ratio)));
        }
    }
    DesktopAppearance::shared().refresh();
}
