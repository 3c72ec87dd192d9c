#include "overlay/CharmCanvasView.hpp"

#include "fx/CharmEffects.hpp"
#include "overlay/CharmDepth.hpp"
#include "overlay/CanvasGeometry.hpp"
#include "overlay/HexColor.hpp"
#include "overlay/SoftShadow.hpp"
#include "support/CharmArt.hpp"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <limits>

using namespace velmora;
using velmora::testing::hangCharm;
using velmora::testing::pendantArt;
using velmora::testing::renderFrame;
using velmora::testing::testSources;

namespace {

constexpr double cordX = 100.5;

bool near(QRgb pixel, QColor want, int tolerance)
{
    const QColor got = QColor::fromRgba(pixel);
    return qAlpha(pixel) > 240 && std::abs(got.red() - want.red()) <= tolerance
           && std::abs(got.green() - want.green()) <= tolerance && std::abs(got.blue() - want.blue()) <= tolerance;
}

// Device pixels of `image` inside `area` (in points) that show `want`.
int countColor(const QImage& image, QRectF area, QColor want, int tolerance = 6)
{
    const double dpr = image.devicePixelRatio();
    const QRect px = QRectF(area.topLeft() * dpr, area.size() * dpr).toAlignedRect() & image.rect();
    int n = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x)
            n += near(image.pixel(x, y), want, tolerance) ? 1 : 0;
    return n;
}

// A straight vertical cord from the top of the canvas; the charm hangs 200 points lower.
void straightenCord(CharmCanvasView& canvas)
{
    auto& p = canvas.physics;
    p.anchor = {cordX, 0};
    for (int i = 0; i < CharmPhysics::particleCount; ++i) {
        p.xs[size_t(i)] = cordX;
        p.ys[size_t(i)] = i * 200.0 / (CharmPhysics::particleCount - 1);
    }
    p.angle = 0;
    p.c = {cordX, 200 + p.drop()};
}

struct CordCanvas {
    explicit CordCanvas(QList<BeadCord> cords, std::optional<QImage> bead = std::nullopt)
        : canvas(nullptr, [&] {
              auto s = testSources(std::nullopt); // no art: the cord alone
              s.cords = [cords] { return cords; };
              s.bead = [bead](const BeadCord&) { return bead; };
              return s;
          }())
    {
        canvas.resize(200, 420);
        straightenCord(canvas);
    }
    CharmCanvasView canvas;
};

BeadCord beadCord(QString id, QString thread, QString fallback, double bead = 10, double gap = 4)
{
    BeadCord c;
    c.id = std::move(id);
    c.thread = std::move(thread);
    c.fallback = std::move(fallback);
    c.bead = bead;
    c.gap = gap;
    return c;
}

const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
const QColor chainPale = QColor::fromRgbF(0.94f, 0.82f, 0.54f);
const QColor kalavaGold = QColor::fromRgbF(0.91f, 0.71f, 0.14f);
const QRectF upperCord(cordX - 8, 10, 16, 150);

TEST(CharmCanvasViewTest, NeverTakesMouseEvents)
{
    CharmCanvasView canvas(nullptr, testSources(std::nullopt));
    EXPECT_TRUE(canvas.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(canvas.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(canvas.charm().id.rawValue, QStringLiteral("nazar"));
}

TEST(CharmCanvasViewTest, CatalogCordShadowsTheBuiltInStyle)
{
    CordCanvas c({beadCord("chain", "#FF0000", "#00FF00")});
    c.canvas.studio.cordStyle = QStringLiteral("chain");
    const QImage frame = renderFrame(c.canvas);
    EXPECT_GT(countColor(frame, upperCord, green), 100);   // fallback beads
    EXPECT_GT(countColor(frame, upperCord, red, 40), 0);   // the thread between them
    EXPECT_EQ(countColor(frame, upperCord, chainPale), 0); // not the built-in chain
}

TEST(CharmCanvasViewTest, FirstOfTwoCordsWithOneIdWins)
{
    CordCanvas c({beadCord("jade", "#000000", "#00FF00"), beadCord("jade", "#000000", "#0000FF")});
    c.canvas.studio.cordStyle = QStringLiteral("jade");
    const QImage frame = renderFrame(c.canvas);
    EXPECT_GT(countColor(frame, upperCord, green), 100);
    EXPECT_EQ(countColor(frame, upperCord, blue), 0);
}

TEST(CharmCanvasViewTest, StylesThatNoCordNamesAreSilkOrBuiltIn)
{
    const QColor honey = QColor::fromRgbF(0.70f, 0.59f, 0.40f);
    struct Case {
        std::optional<QString> style;
        QColor present;
        QColor absent;
    };
    const Case cases[] = {
        {std::nullopt, honey, chainPale},
        {QStringLiteral("departed"), honey, chainPale},
        {QStringLiteral("silk"), honey, kalavaGold},
        {QStringLiteral("chain"), chainPale, honey},
        {QStringLiteral("kalava"), kalavaGold, honey},
    };
    for (const Case& k : cases) {
        CordCanvas c({beadCord("jade", "#000000", "#00FF00")});
        c.canvas.studio.cordStyle = k.style;
        const QImage frame = renderFrame(c.canvas, 2); // whole device pixels inside each stroke
        EXPECT_GT(countColor(frame, upperCord, k.present), 10) << k.style.value_or("none").toStdString();
        EXPECT_EQ(countColor(frame, upperCord, k.absent), 0) << k.style.value_or("none").toStdString();
        EXPECT_EQ(countColor(frame, upperCord, green), 0);
    }
}

// Centres (in device pixels) of the runs of `want` down the column through the cord.
std::vector<double> dotCentres(const QImage& image, QColor want)
{
    const int x = int(cordX * image.devicePixelRatio());
    std::vector<double> centres;
    int start = -1;
    for (int y = 0; y <= image.height(); ++y) {
        const bool on = y < image.height() && near(image.pixel(x, y), want, 10);
        if (on && start < 0)
            start = y;
        if (!on && start >= 0) {
            centres.push_back((start + y - 1) / 2.0);
            start = -1;
        }
    }
    return centres;
}

TEST(CharmCanvasViewTest, ChainDotsAreSevenPointSixPointsApart)
{
    for (double ratio : {1.0, 2.0}) {
        CordCanvas c({});
        c.canvas.studio.cordStyle = QStringLiteral("chain");
        const QImage frame = renderFrame(c.canvas, ratio);
        const auto centres = dotCentres(frame, chainPale);
        ASSERT_GT(centres.size(), 15u) << ratio;
        // Dots over the straight part of the cord.
        const double pitch = (centres[15] - centres[1]) / 14;
        EXPECT_NEAR(pitch, 7.6 * ratio, 0.15 * ratio) << ratio;
    }
}

TEST(CharmCanvasViewTest, BeadImageIsFittedToTheBeadDiameter)
{
    QImage bead(40, 20, QImage::Format_ARGB32_Premultiplied);
    bead.fill(QColor(255, 0, 255));
    CordCanvas c({beadCord("jade", "#000000", "#00FF00")}, bead);
    c.canvas.studio.cordStyle = QStringLiteral("jade");
    const QImage frame = renderFrame(c.canvas, 2);
    // The first bead lies 7 points down the cord: a 10 x 5 point picture.
    QRect found;
    for (int y = 0; y < 2 * 12; ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (near(frame.pixel(x, y), QColor(255, 0, 255), 30))
                found |= QRect(x, y, 1, 1);
    EXPECT_NEAR(found.width(), 20, 1);
    EXPECT_NEAR(found.height(), 10, 1);
    EXPECT_NEAR(found.center().y(), 14, 1);
}

TEST(CharmCanvasViewTest, CordWithoutPositivePitchDrawsItsThreadOnly)
{
    for (auto [bead, gap] : {std::pair{0.0, 0.0}, std::pair{5.0, -9.0}}) {
        CordCanvas c({beadCord("jade", "#FF0000", "#00FF00", bead, gap)});
        c.canvas.studio.cordStyle = QStringLiteral("jade");
        const QImage frame = renderFrame(c.canvas);
        EXPECT_GT(countColor(frame, upperCord, red, 40), 50);
        EXPECT_EQ(countColor(frame, upperCord, green, 40), 0);
    }
}

struct CharmCanvas {
    explicit CharmCanvas(QString id, QImage art = pendantArt()) : canvas(nullptr, testSources(art))
    {
        hangCharm(canvas, id);
    }
    QPointF c() const { return {canvas.physics.c.x, canvas.physics.c.y}; }
    CharmCanvasView canvas;
};

TEST(CharmCanvasViewTest, WaitsForMissingArt)
{
    CharmCanvasView canvas(nullptr, testSources(std::nullopt));
    hangCharm(canvas, "nazar");
    renderFrame(canvas);
    EXPECT_TRUE(canvas.waitingForArt);
    EXPECT_FALSE(canvas.touches(QPointF(canvas.physics.c.x, canvas.physics.c.y), 4));
    EXPECT_EQ(canvas.artPoint(0.5, 0.5), QPointF(canvas.physics.c.x, canvas.physics.c.y));

    CharmCanvas drawn("nazar");
    drawn.canvas.waitingForArt = true;
    renderFrame(drawn.canvas);
    EXPECT_FALSE(drawn.canvas.waitingForArt);
}

TEST(CharmCanvasViewTest, ArtRectShiftsTheHookUnderTheCord)
{
    CharmCanvas centred("nazar", pendantArt(200, 100, 0.5));
    const auto r = centred.canvas.artRect(*centred.canvas.currentImage());
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->width(), 148, 1e-9);
    EXPECT_NEAR(r->height(), 74, 1e-9);
    EXPECT_NEAR(r->center().x(), 0, 1.0);

    const QImage offCentre = pendantArt(200, 100, 0.25);
    CharmCanvas shifted("nazar", offCentre);
    const double hook = CharmDepth::hookPosition(offCentre);
    EXPECT_NEAR(hook, 0.25, 0.02);
    const auto s = shifted.canvas.artRect(offCentre);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->left(), -74 + 148 * (0.5 - hook), 1e-9);

    // The photo and the emoji are never shifted.
    CharmCanvas photo("photo", offCentre);
    photo.canvas.photoImage = offCentre;
    EXPECT_NEAR(photo.canvas.artRect(offCentre)->left(), -74, 1e-9);
}

TEST(CharmCanvasViewTest, ArtPointOfTheTopMiddleLiesAboveTheMassPoint)
{
    QImage square(100, 100, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::red);
    CharmCanvas k("photo", square);
    k.canvas.photoImage = square;
    const QPointF top = k.canvas.artPoint(0.5, 0);
    EXPECT_NEAR(top.x(), k.c().x(), 1e-9);
    EXPECT_NEAR(top.y(), k.c().y() - 0.5 * 148, 1e-9);
    k.canvas.physics.angle = M_PI / 2; // the top now points left of the mass point
    const QPointF turned = k.canvas.artPoint(0.5, 0);
    EXPECT_NEAR(turned.x(), k.c().x() + 74, 1e-9);
    EXPECT_NEAR(turned.y(), k.c().y(), 1e-9);
}

TEST(CharmCanvasViewTest, TouchesFollowsTheAngleAndTheYaw)
{
    CharmCanvas k("nazar");
    auto& p = k.canvas.physics;
    const QPointF c = k.c();
    // The pendant's disc: radius 0.42 * 148 about 8.9 points below the mass point.
    struct Case {
        double angle;
        double yaw;
        QPointF offset;
        bool touches;
    };
    const Case cases[] = {
        {0, 0, {0, 66}, true},           {M_PI / 2, 0, {0, 66}, false},  {-M_PI / 2, 0, {0, 66}, false},
        {M_PI / 2, 0, {-66, 0}, true},   {-M_PI / 2, 0, {66, 0}, true},  {0, 0, {40, 8.9}, true},
        {0, M_PI / 3, {40, 8.9}, false}, {0, M_PI / 3, {25, 8.9}, true}, {0, M_PI / 2, {10, 8.9}, true},
        {0, M_PI / 2, {14, 8.9}, false}, {0, 0, {0, 8.9}, true},         {0, 0, {70, 70}, false},
    };
    for (const Case& t : cases) {
        p.angle = t.angle;
        p.yaw = t.yaw;
        EXPECT_EQ(k.canvas.touches(c + t.offset, 0), t.touches)
            << t.angle << " " << t.yaw << " " << t.offset.x() << "," << t.offset.y();
    }
    // A margin reaches the body from just outside it.
    p.angle = 0;
    p.yaw = 0;
    EXPECT_FALSE(k.canvas.touches(c + QPointF(66, 8.9), 0));
    EXPECT_TRUE(k.canvas.touches(c + QPointF(66, 8.9), 8));
}

TEST(CharmCanvasViewTest, NonFiniteGeometryNeitherTouchesNorDraws)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (auto mutate : std::initializer_list<std::function<void(CharmPhysics&)>>{
             [&](CharmPhysics& p) { p.size = nan; }, [&](CharmPhysics& p) { p.size = inf; },
             [&](CharmPhysics& p) { p.size = 0; }, [&](CharmPhysics& p) { p.yaw = nan; },
             [&](CharmPhysics& p) { p.angle = inf; }, [&](CharmPhysics& p) { p.shape.massY = nan; }}) {
        CharmCanvas k("nazar");
        const QPointF c = k.c();
        mutate(k.canvas.physics);
        EXPECT_FALSE(k.canvas.touches(c, 4));
        const QImage frame = renderFrame(k.canvas);
        // Nothing of the blue body anywhere.
        EXPECT_EQ(countColor(frame, QRectF(0, 0, 400, 520), QColor(22, 70, 170), 30), 0);
    }
}

TEST(CharmCanvasViewTest, EyesAndTagShowOnTheFrontFaceOnly)
{
    const QColor plate = QColor::fromRgbF(0.85f, 0.72f, 0.45f);
    struct Case {
        double yaw;
        qint64 eyes;
        bool left;
        bool right;
        bool tag;
    };
    const Case cases[] = {
        {0, 2, true, true, true},
        {0, 1, true, false, true},
        {0, 0, false, false, true},
        {M_PI, 2, false, false, false},
        {M_PI / 2 + 0.05, 2, false, false, false},
    };
    for (const Case& t : cases) {
        CharmCanvas k("daruma");
        k.canvas.darumaEyes = t.eyes;
        k.canvas.studio.tag = QStringLiteral("AB");
        k.canvas.physics.yaw = t.yaw;
        const QImage frame = renderFrame(k.canvas);
        const QRectF r = *k.canvas.artRect(*k.canvas.currentImage());
        const double w = r.width();
        const double h = r.height();
        const QPointF c = k.c();
        const double cy = std::cos(t.yaw);
        auto eyeAt = [&](double side) {
            const QPointF centre = c + QPointF((r.center().x() + side * 0.13 * w) * cy, r.center().y() - 0.11 * h);
            return countColor(frame, QRectF(centre - QPointF(1.5, 1.5), QSizeF(3, 3)), QColor(16, 22, 28), 24) > 4;
        };
        EXPECT_EQ(eyeAt(-1), t.left) << t.yaw << " " << t.eyes;
        EXPECT_EQ(eyeAt(1), t.right) << t.yaw << " " << t.eyes;
        const bool tag = countColor(frame, QRectF(0, 0, 400, 520), plate, 4) > 100;
        EXPECT_EQ(tag, t.tag) << t.yaw;
    }
}

TEST(CharmCanvasViewTest, TagPlateSitsAboveTheBottomOfTheBox)
{
    CharmCanvas k("nazar");
    k.canvas.studio.tag = QStringLiteral("VLM");
    const QImage frame = renderFrame(k.canvas, 2);
    const QColor plate = QColor::fromRgbF(0.85f, 0.72f, 0.45f);
    QRect found;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (near(frame.pixel(x, y), plate, 4))
                found |= QRect(x, y, 1, 1);
    const QPointF c = k.c();
    // Plate (0.12 s, 0.5 s - 30, 42, 25) in the body frame, drawn at ratio 2.
    EXPECT_NEAR(found.left() / 2.0, c.x() + 0.12 * 148, 1.5);
    EXPECT_NEAR(found.top() / 2.0, c.y() + 74 - 30, 1.5);
    EXPECT_NEAR(found.width() / 2.0, 42, 2);
    EXPECT_NEAR(found.height() / 2.0, 25, 2);
}

TEST(CharmCanvasViewTest, ScarabWingsSpreadDuringItsRitual)
{
    const QColor wing = QColor::fromRgbF(0.24f, 0.76f, 0.88f);
    struct Case {
        QString charm;
        double elapsed;
        double spread; // 0: no wing pixels expected
    };
    const Case cases[] = {{"scarab", 0, 0},      {"scarab", 0.32, 1.96}, {"scarab", 0.8, 1},
                          {"scarab", 1.05, 0.5}, {"scarab", 1.3, 0},     {"nazar", 0.32, 0}};
    for (const Case& t : cases) {
        CharmCanvas k(t.charm);
        k.canvas.physics.ritualElapsed = t.elapsed;
        const QImage frame = renderFrame(k.canvas);
        const QRectF r = *k.canvas.artRect(*k.canvas.currentImage());
        const QPointF c = k.c();
        // Left of the art: only the left wing can be there. Its colour blends with the transparent
        // background at alpha 0.45 * spread, so look for its hue among translucent pixels.
        int leftmost = -1;
        const int row = int(c.y() + r.center().y() + 0.075 * r.height());
        for (int x = 0; x < int(c.x() + r.left()) - 1; ++x) {
            const QColor px = QColor::fromRgba(frame.pixel(x, row));
            if (px.alpha() > 20 && std::abs(px.toRgb().hueF() - wing.hueF()) < 0.03) {
                leftmost = x;
                break;
            }
        }
        if (t.spread == 0) {
            EXPECT_EQ(leftmost, -1) << t.charm.toStdString() << " " << t.elapsed;
        } else {
            ASSERT_GE(leftmost, 0) << t.elapsed;
            EXPECT_NEAR(leftmost, c.x() + r.left() - 0.3 * r.width() * t.spread, 2) << t.elapsed;
        }
    }
}

TEST(CharmCanvasViewTest, EmojiDefaultsToTheCloverAndIsCached)
{
    CharmCanvas k("emoji");
    const QImage first = k.canvas.emojiImage();
    EXPECT_EQ(first.deviceIndependentSize(), QSizeF(256, 256));
    EXPECT_EQ(k.canvas.emojiImage().cacheKey(), first.cacheKey());
    k.canvas.customEmoji.clear();
    EXPECT_EQ(k.canvas.emojiImage().cacheKey(), first.cacheKey());
    // The colour emoji font draws a green clover in the middle of the picture.
    int greenish = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QColor px = QColor::fromRgba(first.pixel(x, y));
            greenish += px.alpha() > 200 && px.green() > px.red() + 30 && px.green() > px.blue() + 30;
        }
    EXPECT_GT(greenish, first.width() * first.height() / 10);
    k.canvas.customEmoji = QStringLiteral("\u2B50");
    EXPECT_NE(k.canvas.emojiImage().cacheKey(), first.cacheKey());
    EXPECT_EQ(k.canvas.currentImage()->cacheKey(), k.canvas.emojiImage().cacheKey());
}

TEST(CharmCanvasViewTest, TwoEmojiFitThePictureSideBySide)
{
    CharmCanvas k("emoji");
    k.canvas.customEmoji = QString::fromUtf8("🐱🐶");
    const QImage image = k.canvas.emojiImage();
    int edge = 0, left = 0, right = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = QColor::fromRgba(image.pixel(x, y));
            if (px.alpha() < 200)
                continue;
            edge += x < 4 || x >= image.width() - 4;
            (x < image.width() / 2 ? left : right) += px.hsvSaturationF() > 0.4;
        }
    EXPECT_EQ(edge, 0);
    EXPECT_GT(left, image.width() * image.height() / 80);
    EXPECT_GT(right, image.width() * image.height() / 80);
}

TEST(CharmCanvasViewTest, LayersAndShadowAreSharpAtRatioTwo)
{
    CharmCanvas k("nazar");
    const QImage one = renderFrame(k.canvas, 1);
    const QImage two = renderFrame(k.canvas, 2);
    EXPECT_EQ(two.size(), one.size() * 2);
    // Along a row through the disc's edge, the edge ramp takes about as many device pixels at ratio 2 as at
    // ratio 1: the art was not drawn at 1x and blown up.
    auto ramp = [](const QImage& image, double y, double x0, double x1) {
        const double dpr = image.devicePixelRatio();
        int n = 0;
        for (int x = int(x0 * dpr); x < int(x1 * dpr); ++x) {
            const QColor px = QColor::fromRgba(image.pixel(x, int(y * dpr)));
            n += px.blue() > 60 && px.blue() < 150 && px.alpha() > 200;
        }
        return n;
    };
    const QPointF c = k.c();
    const double y = c.y() + 8.9;
    const double edge = c.x() + 0.42 * 148;
    EXPECT_LE(ramp(two, y, edge - 3, edge + 3), ramp(one, y, edge - 3, edge + 3) + 2);
    // The shadow falls below and right of the charm.
    const QColor below = QColor::fromRgba(one.pixel(int(c.x() + 3), int(c.y() + 8.9 + 62 + 6)));
    EXPECT_GT(below.alpha(), 10);
    EXPECT_LT(below.alpha(), 100);
}

// A canvas keeps the last frame's composite for a frame that only moves the charm: that frame, and one after a
// turn, must look exactly as a fresh canvas draws them.
TEST(CharmCanvasViewTest, MovedOrTurnedCharmDrawsAsAFreshCanvas)
{
    struct Step {
        QPointF move;
        double angle;
        double yaw;
        QString tag;
    };
    const Step steps[] = {
        {{0, 0}, 0.2, 0.4, {}},
        {{13.25, -4.5}, 0.2, 0.4, {}},
        {{0, 0}, 0.25, 0.4, {}},
        {{0, 0}, 0.25, 0.7, {}},
        {{0.5, 0}, 0.25, 0.7, QStringLiteral("AB")},
        {{-7, 3}, 0.25, 0.7, {}},
    };
    for (double ratio : {1.0, 2.0}) {
        CharmCanvas kept("daruma");
        kept.canvas.darumaEyes = 2;
        QPointF moved;
        for (const Step& step : steps) {
            moved += step.move;
            CharmCanvas fresh("daruma");
            fresh.canvas.darumaEyes = 2;
            for (CharmCanvas* k : {&kept, &fresh}) {
                k->canvas.physics.c = {fresh.canvas.physics.c.x + moved.x(), fresh.canvas.physics.c.y + moved.y()};
                k->canvas.physics.angle = step.angle;
                k->canvas.physics.yaw = step.yaw;
                k->canvas.studio.tag = step.tag;
            }
            const QImage got = renderFrame(kept.canvas, ratio);
            const QImage want = renderFrame(fresh.canvas, ratio);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want) << "ratio " << ratio << " angle " << step.angle << " yaw " << step.yaw << " moved "
                                     << moved.x() << "," << moved.y();
        }
    }
}

TEST(CharmCanvasViewTest, ChangingTheCharmTellsTheEffects)
{
    int lookups = 0;
    QStringList asked;
    auto sources = testSources(pendantArt());
    sources.effects = [&](const CharmID& id) {
        ++lookups;
        asked << id.rawValue;
        return std::optional<QJsonObject>{};
    };
    CharmCanvasView canvas(nullptr, sources);
    CharmDefinition daruma;
    daruma.id = CharmID(QStringLiteral("daruma"));
    canvas.setCharm(daruma); // creates the effects: once on creation, once for the change
    EXPECT_EQ(asked, (QStringList{"daruma", "daruma"}));
    canvas.setCharm(daruma);
    EXPECT_EQ(lookups, 2);
    CharmDefinition nazar;
    nazar.id = CharmID(QStringLiteral("nazar"));
    canvas.setCharm(nazar);
    EXPECT_EQ(asked, (QStringList{"daruma", "daruma", "nazar"}));
}

// Edge-on, the layer copies are squashed under a pixel, mirrored when the back turns towards the viewer: they
// draw as a thin upright sliver of the charm's thickness (and never make the raster engine read outside a layer,
// which the sanitizer run of this test checks).
TEST(CharmCanvasViewTest, AnEdgeOnCharmDrawsAThinSliver)
{
    for (double ratio : {1.0, 2.0}) {
        for (double cy : {-0.006, -0.0004, 0.0, 0.0004, 0.006, -0.02}) {
            CharmCanvas k("nazar");
            k.canvas.physics.yaw = std::acos(cy);
            const QImage frame = renderFrame(k.canvas, ratio);
            const QRectF r = *k.canvas.artRect(*k.canvas.currentImage());
            const int row = int((k.c().y() + r.center().y()) * ratio);
            int first = -1, last = -1;
            for (int x = 0; x < frame.width(); ++x)
                if (qAlpha(frame.pixel(x, row)) > 150) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            ASSERT_GE(first, 0) << "ratio " << ratio << " cos(yaw) " << cy;
            const double width = (last - first + 1) / ratio;
            EXPECT_LE(width, 0.12 * k.canvas.physics.size + 4) << "ratio " << ratio << " cos(yaw) " << cy;
            EXPECT_NEAR((first + last) / 2.0 / ratio, k.c().x(), 0.06 * k.canvas.physics.size)
                << "ratio " << ratio << " cos(yaw) " << cy;
        }
    }
}

// Each style of cord down its centre line and one point beside it (at ratio 2, whole device pixels): the
// silk's light centre dashes over its colour, the kalava's gold dashes over red, the leather's brown.
TEST(CharmCanvasViewTest, EachCordStyleShowsItsOwnStrokes)
{
    const QColor honey = QColor::fromRgbF(0.70f, 0.59f, 0.40f);
    const QColor kalavaRed = QColor::fromRgbF(0.62f, 0.12f, 0.09f);
    const QColor leather = QColor::fromRgbF(0.48f, 0.29f, 0.16f);
    struct Case {
        QString style;
        QColor centre;     // on the centre line
        QColor beside;     // 1.25 points to the right of it
        QColor alsoBeside; // the colour between dashes there; none when no dash reaches there
    };
    const Case cases[] = {
        {"silk", highlighted(honey, 0.45), honey, QColor()},
        {"leather", QColor(), leather, leather},
        {"kalava", QColor(), kalavaGold, kalavaRed},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.style.toStdString());
        CordCanvas c({});
        c.canvas.studio.cordStyle = k.style;
        const QImage frame = renderFrame(c.canvas, 2);
        const QRectF centre(cordX - 0.1, 20, 0.2, 130);
        const QRectF beside(cordX + 1.05, 20, 0.2, 130);
        if (k.centre.isValid()) {
            EXPECT_GT(countColor(frame, centre, k.centre, 8), 40);
            EXPECT_GT(countColor(frame, centre, highlighted(honey, 0.18), 8), 40); // between the centre dashes
        }
        EXPECT_GT(countColor(frame, beside, k.beside, 8), 40);
        if (k.alsoBeside.isValid()) {
            EXPECT_GT(countColor(frame, beside, k.alsoBeside, 8), 40);
        } else {
            // Undashed there: its colour runs down every device row of the line, and no centre dash spills over.
            EXPECT_EQ(countColor(frame, beside, k.beside, 8), int(beside.height() * 2));
            EXPECT_EQ(countColor(frame, beside, k.centre, 8), 0);
        }
    }
}

// Spacers between the beads are small dots three points across.
TEST(CharmCanvasViewTest, SpacersAreThreePointDots)
{
    BeadCord cord = beadCord("jade", "#000000", "#00FF00", 10, 4);
    cord.spacer = QStringLiteral("#0000FF");
    CordCanvas c({cord});
    c.canvas.studio.cordStyle = QStringLiteral("jade");
    const QImage frame = renderFrame(c.canvas, 2);
    std::vector<int> runs;
    const int x = int(cordX * 2);
    int run = 0;
    for (int y = 0; y < int(150 * 2); ++y) {
        if (near(frame.pixel(x, y), blue, 30)) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    ASSERT_GE(runs.size(), 5u);
    for (int r : runs) {
        EXPECT_GE(r, 4);
        EXPECT_LE(r, 6);
    }
}

// The charm-drawing steps on a plain square of one colour: a turn darkens the whole face by (1 - |cos yaw|)
// 0.55, and the sheen lightens one slanted band across the face only.
TEST(CharmCanvasViewTest, TurnDarkensTheFaceAndTheSheenLightensItsBand)
{
    QImage plain(120, 120, QImage::Format_ARGB32_Premultiplied);
    const QColor face(60, 140, 200);
    plain.fill(face);
    const auto pixelAt = [](const QImage& frame, QPointF at) { return QColor::fromRgba(frame.pixel(at.toPoint())); };
    for (double yaw : {0.0, 0.7, 1.0, 2.6}) {
        SCOPED_TRACE(yaw);
        CharmCanvas k("nazar", plain);
        k.canvas.physics.yaw = yaw;
        const QImage frame = renderFrame(k.canvas);
        const QRectF r = *k.canvas.artRect(*k.canvas.currentImage());
        const double cy = std::cos(yaw);
        const QColor centre = pixelAt(frame, k.c() + QPointF(r.center().x() * cy, r.center().y()));
        const double keep = 1 - (1 - std::abs(cy)) * 0.55;
        EXPECT_NEAR(centre.red(), face.red() * keep, 3);
        EXPECT_NEAR(centre.green(), face.green() * keep, 3);
        EXPECT_NEAR(centre.blue(), face.blue() * keep, 3);
        if (yaw == 0.0) {
            // Across the middle of the face: the band crosses it left of the centre, the right half is plain.
            const double y = r.center().y();
            double brightest = -1, at = 0;
            for (double u = 0.1; u < 0.9; u += 0.01) {
                const QColor px = pixelAt(frame, k.c() + QPointF(r.left() + u * r.width(), y));
                if (px.green() > brightest) {
                    brightest = px.green();
                    at = u;
                }
            }
            EXPECT_GT(brightest, face.green() + 20);
            EXPECT_GT(at, 0.2);
            EXPECT_LT(at, 0.45);
            const QColor plainSide = pixelAt(frame, k.c() + QPointF(r.left() + 0.75 * r.width(), y));
            EXPECT_NEAR(plainSide.green(), face.green(), 3);
        }
    }
}

// The scarab's right wing reaches out from under the right edge of the art, as far as its spread says.
TEST(CharmCanvasViewTest, ScarabRightWingSpreadsToo)
{
    const QColor wing = QColor::fromRgbF(0.24f, 0.76f, 0.88f);
    for (const auto& [elapsed, spread] : {std::pair{0.32, 1.96}, std::pair{0.8, 1.0}}) {
        CharmCanvas k("scarab");
        k.canvas.physics.ritualElapsed = elapsed;
        const QImage frame = renderFrame(k.canvas);
        const QRectF r = *k.canvas.artRect(*k.canvas.currentImage());
        const QPointF c = k.c();
        const int row = int(c.y() + r.center().y() + 0.075 * r.height());
        int rightmost = -1;
        for (int x = frame.width() - 1; x > int(c.x() + r.right()) + 1; --x) {
            const QColor px = QColor::fromRgba(frame.pixel(x, row));
            if (px.alpha() > 20 && std::abs(px.toRgb().hueF() - wing.hueF()) < 0.03) {
                rightmost = x;
                break;
            }
        }
        ASSERT_GE(rightmost, 0) << elapsed;
        EXPECT_NEAR(rightmost, c.x() + r.right() - 0.05 * r.width() + 0.36 * r.width() * spread, 2) << elapsed;
    }
}

} // namespace

namespace {

// The cord as it looked with a blurred shadow: the first stroke's coverage blurred (2 points) in black at 0.28,
// 0.8 right and 1.5 down, under the cord drawn without a shadow.
QImage blurredShadowCord(CharmCanvasView& canvas, double width, double dpr)
{
    const QPainterPath path = CanvasGeometry::ropePath(canvas.physics.ropePoints());
    QImage stroke(QSize(canvas.width(), canvas.height()) * int(dpr), QImage::Format_ARGB32_Premultiplied);
    stroke.setDevicePixelRatio(dpr);
    stroke.fill(Qt::transparent);
    {
        QPainter p(&stroke);
        p.setRenderHint(QPainter::Antialiasing);
        p.strokePath(path, QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    const SoftShadow shadow = SoftShadow::of(stroke, 2, QColor::fromRgbF(0, 0, 0, 0.28f));
    QImage out = stroke;
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(shadow.origin + QPointF(0.8, 1.5), shadow.image);
    canvas.solid = true; // the solid form draws no shadow
    canvas.drawFrame(p, QRectF(QPointF(0, 0), QSizeF(canvas.size())));
    canvas.solid = false;
    return out;
}

// The worst channel difference over rows [y0, y1) of device pixels.
int worstDifference(const QImage& a, const QImage& b, int y0 = 0, int y1 = 1 << 30)
{
    int worst = 0;
    for (int y = std::max(0, y0); y < std::min(a.height(), y1); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            worst = std::max(worst, d);
        }
    return worst;
}

} // namespace

// The cord's shadow is drawn as strokes, no blur: within a few levels of the blurred one, for every width.
TEST(CharmCanvasViewTest, CordShadowStrokesMatchTheBlurredShadow)
{
    struct Case {
        QString style;
        double width; // of the stroke that casts the shadow
    };
    const Case cases[] = {{"silk", 4.1}, {"chain", 1.2}, {"kalava", 3.4}, {"leather", 4.4}, {"jade", 1.1}};
    for (const double dpr : {1.0, 2.0}) {
        for (const Case& k : cases) {
            CordCanvas c({beadCord("jade", "#336699", "#00FF00", 0)});
            c.canvas.studio.cordStyle = k.style;
            // A cord that leans, so the shadow's offset shows along both edges.
            for (int i = 0; i < CharmPhysics::particleCount; ++i)
                c.canvas.physics.xs[size_t(i)] = cordX + i * 3.0;
            const QImage now = renderFrame(c.canvas, dpr);
            const QImage blurred = blurredShadowCord(c.canvas, k.width, dpr);
            // Along the cord, and at its two ends (the top edge of the screen and the charm's loop), where a
            // blur fades out and a stroke does not.
            const int run = worstDifference(now, blurred, int(8 * dpr), int(180 * dpr));
            const int whole = worstDifference(now, blurred);
            EXPECT_LE(run, 18) << k.style.toStdString() << " at " << dpr << "x";
            EXPECT_LE(whole, 40) << k.style.toStdString() << " at " << dpr << "x";
            std::printf("cord %s at %gx: worst difference %d levels along the cord, %d at its ends\n",
                        qPrintable(k.style), dpr, run, whole);
        }
    }
}

// The cord is stroked band by band on strips of its own: what lands on the canvas stays inside the painter's clip,
// and inside it is exactly the cord drawn without one.
TEST(CharmCanvasViewTest, CordKeepsToThePaintersClip)
{
    for (const double dpr : {1.0, 2.0}) {
        for (const QString style : {"silk", "chain"}) {
            CordCanvas c({});
            c.canvas.studio.cordStyle = style;
            for (int i = 0; i < CharmPhysics::particleCount; ++i)
                c.canvas.physics.xs[size_t(i)] = cordX + i * 3.0;
            const QImage whole = renderFrame(c.canvas, dpr);
            const QRectF clip(0, 61, 200, 70);
            QImage part(whole.size(), QImage::Format_ARGB32_Premultiplied);
            part.setDevicePixelRatio(dpr);
            part.fill(Qt::transparent);
            {
                QPainter p(&part);
                p.setClipRect(clip);
                c.canvas.drawFrame(p, clip);
            }
            const QRect inside(QPoint(0, int(std::floor(clip.top() * dpr))),
                               QPoint(whole.width() - 1, int(std::ceil(clip.bottom() * dpr)) - 1));
            int outsideCord = 0, strays = 0, mismatches = 0;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x) {
                    if (inside.contains(x, y)) {
                        mismatches += part.pixel(x, y) != whole.pixel(x, y);
                    } else {
                        outsideCord += qAlpha(whole.pixel(x, y)) > 0;
                        strays += part.pixel(x, y) != 0;
                    }
                }
            EXPECT_GT(outsideCord, 100) << style.toStdString() << " at " << dpr << "x";
            EXPECT_EQ(strays, 0) << style.toStdString() << " at " << dpr << "x";
            EXPECT_EQ(mismatches, 0) << style.toStdString() << " at " << dpr << "x";
        }
    }
}
