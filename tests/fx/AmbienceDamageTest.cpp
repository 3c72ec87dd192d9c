#include "fx/AmbienceSink.hpp"
#include "fx/CharmEffects.hpp"
#include "overlay/CharmCanvasView.hpp"
#include "support/CharmArt.hpp"

#include <QJsonDocument>
#include <QPainter>

#include <gtest/gtest.h>

#include <numbers>

using namespace velmora;

namespace {

std::unique_ptr<CharmCanvasView> restingCanvas(const char* fx, double* clock)
{
    CharmCanvasView::Sources sources = velmora::testing::testSources(velmora::testing::pendantArt());
    const std::optional<QJsonObject> description =
        fx ? std::optional<QJsonObject>(QJsonDocument::fromJson(fx).object()) : std::nullopt;
    sources.effects = [description](const CharmID&) { return description; };
    sources.cords = [] {
        BeadCord cord;
        cord.id = QStringLiteral("beads");
        cord.bead = 9;
        cord.gap = 3;
        cord.thread = QStringLiteral("#553311");
        cord.fallback = QStringLiteral("#3366CC");
        return QList<BeadCord>{cord};
    };
    auto canvas = std::make_unique<CharmCanvasView>(nullptr, sources);
    velmora::testing::hangCharm(*canvas, QStringLiteral("candle"));
    canvas->effects().ambience().setUptime([clock] { return *clock; });
    return canvas;
}

// What the screen shows after the canvas repaints `area` of it, as the window's backing store does: the area
// cleared, then painted through the canvas's own paint event.
void repaint(CharmCanvasView& canvas, QImage& screen, const QRect& area)
{
    {
        QPainter p(&screen);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(area, Qt::transparent);
    }
    canvas.render(&screen, area.topLeft(), QRegion(area), QWidget::RenderFlags());
}

// The largest difference of one channel between two images of one size, in levels.
int worstDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {0, 8, 16, 24})
                worst = std::max(worst, std::abs(int((la[x] >> shift) & 0xff) - int((lb[x] >> shift) & 0xff)));
    }
    return worst;
}

// Pixels that differ and lie outside `area`.
int changedOutside(const QImage& a, const QImage& b, const QRect& area)
{
    const double ratio = a.devicePixelRatio();
    const QRectF onDevice(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio);
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && !onDevice.contains(x + 0.5, y + 0.5))
                ++count;
    return count;
}

// At the canvas's own pixel ratio (1 unless the run sets a scale factor).
QImage blankScreen(const CharmCanvasView& canvas)
{
    const double ratio = canvas.devicePixelRatioF();
    QImage screen((QSizeF(canvas.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    screen.setDevicePixelRatio(ratio);
    screen.fill(Qt::transparent);
    return screen;
}

QImage wholeDrawing(CharmCanvasView& canvas)
{
    return velmora::testing::renderFrame(canvas, canvas.devicePixelRatioF());
}

} // namespace

// A resting charm whose ambience moves repaints only where the ambience draws. Each frame, two whole drawings
// one frame apart differ only inside the damage, and the screen repainted there alone (from the kept cord and
// body with the ambience laid over), a little later, is the whole drawing of the moment the damage was for.
TEST(AmbienceDamageTest, RestingFramesChangeOnlyInsideTheDamageAndMatchAWholeDrawing)
{
    const char* descriptions[] = {
        R"({"flames":[[0.5,0.545,0.14]],"tap":"blow"})",
        R"({"flames":[[0.3,0.4,0.2],[0.7,0.4,0.2]]})",
        R"({"glows":[[0.5,0.5,0.3,1.5]],"glowColor":"#FF3030"})",
        R"({"incense":[[0.5,0.3]],"steam":[0.5,0.2,0.4,0.6,0.8]})",
        R"({"snow":{"n":12}})",
    };
    for (const char* fx : descriptions) {
        SCOPED_TRACE(fx);
        double clock = 10;
        auto canvas = restingCanvas(fx, &clock);
        canvas->studio.cordStyle = QStringLiteral("beads");
        ASSERT_TRUE(canvas->physics.isStill());
        canvas->effects().step(clock, true);
        QImage screen = blankScreen(*canvas);
        repaint(*canvas, screen, canvas->rect());
        QImage previous = wholeDrawing(*canvas);
        EXPECT_EQ(worstDifference(screen, previous), 0);

        int narrow = 0;
        for (int frame = 1; frame <= 24; ++frame) {
            clock += frame % 3 == 0 ? 0.2 : 1.0 / 60; // now and then a late frame, which moves things further
            canvas->effects().step(clock, true);
            const std::optional<QRect> damage = canvas->ambienceDamage();
            ASSERT_TRUE(damage) << "frame " << frame;
            const QImage whole = wholeDrawing(*canvas);
            EXPECT_EQ(changedOutside(previous, whole, *damage), 0) << "frame " << frame;
            clock += 0.005; // the paint comes a little later, and draws the moment the damage was measured for
            repaint(*canvas, screen, *damage);
            EXPECT_EQ(worstDifference(screen, whole), 0) << "frame " << frame;
            narrow += damage->width() * damage->height() < canvas->width() * canvas->height() / 4 ? 1 : 0;
            previous = whole;
        }
        EXPECT_EQ(narrow, 24) << "the damage is a small part of the canvas";
        EXPECT_FALSE(canvas->stillLayerArea().isNull()) << "the cord (and an unrecoloured body) come from a kept layer";
    }
}

// Whatever changes the cord's or the body's pixels asks for the whole box again; after that repaint the kept
// layer is made anew, so the screen is again the whole drawing of the moment.
TEST(AmbienceDamageTest, AChangeBeyondTheAmbienceRepaintsTheWholeBoxAndRenewsTheLayer)
{
    struct Change {
        const char* name;
        std::function<void(CharmCanvasView&)> apply;
    };
    const Change changes[] = {
        {"moved", [](CharmCanvasView& c) { c.physics.c.x += 0.5; }},
        {"turned", [](CharmCanvasView& c) { c.physics.angle = 0.01; }},
        {"size", [](CharmCanvasView& c) { c.physics.size += 2; }},
        {"cord colour", [](CharmCanvasView& c) { c.studio.cord = 3; }},
        {"cord style", [](CharmCanvasView& c) { c.studio.cordStyle = QStringLiteral("chain"); }},
        {"tag", [](CharmCanvasView& c) { c.studio.tag = QStringLiteral("Jo"); }},
        {"eyes", [](CharmCanvasView& c) { c.darumaEyes = 1; }},
        {"charm", [](CharmCanvasView& c) { c.setCharm(c.sources().definition(CharmID(QStringLiteral("emoji")))); }},
        {"canvas", [](CharmCanvasView& c) { c.resize(c.width() + 40, c.height()); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        double clock = 10;
        auto canvas = restingCanvas(R"({"flames":[[0.5,0.545,0.14]]})", &clock);
        canvas->effects().step(clock, true);
        QImage screen = blankScreen(*canvas);
        repaint(*canvas, screen, canvas->rect());
        clock += 1.0 / 60;
        canvas->effects().step(clock, true);
        const std::optional<QRect> damage = canvas->ambienceDamage();
        ASSERT_TRUE(damage);
        repaint(*canvas, screen, *damage);
        ASSERT_FALSE(canvas->stillLayerArea().isNull());

        clock += 1.0 / 60;
        change.apply(*canvas);
        canvas->effects().step(clock, true);
        EXPECT_FALSE(canvas->ambienceDamage()) << "the whole box is repainted";
        screen = blankScreen(*canvas);
        repaint(*canvas, screen, canvas->rect());
        EXPECT_EQ(worstDifference(screen, wholeDrawing(*canvas)), 0);

        clock += 1.0 / 60;
        canvas->effects().step(clock, true);
        const std::optional<QRect> again = canvas->ambienceDamage();
        ASSERT_TRUE(again) << "still again: only the ambience";
        repaint(*canvas, screen, *again);
        EXPECT_EQ(worstDifference(screen, wholeDrawing(*canvas)), 0);
    }
}

// A blown-out flame erases art and a show draws around the charm: neither is narrowed; nor is a charm that
// moves, nor one that has no ambience.
TEST(AmbienceDamageTest, ErasingFlamesMovingCharmsAndPlainCharmsRepaintTheWholeBox)
{
    double clock = 10;
    auto canvas = restingCanvas(R"({"flames":[[0.5,0.545,0.14]],"tap":"blow"})", &clock);
    canvas->effects().step(clock, true);
    QImage screen = blankScreen(*canvas);
    repaint(*canvas, screen, canvas->rect());
    ASSERT_TRUE(canvas->effects().ambience().ritual());
    clock += 0.3;
    canvas->effects().step(clock, true);
    EXPECT_FALSE(canvas->ambienceDamage());

    auto plain = restingCanvas(nullptr, &clock);
    QImage other = blankScreen(*plain);
    repaint(*plain, other, plain->rect());
    EXPECT_FALSE(plain->ambienceDamage());

    auto swinging = restingCanvas(R"({"flames":[[0.5,0.545,0.14]]})", &clock);
    QImage third = blankScreen(*swinging);
    repaint(*swinging, third, swinging->rect());
    swinging->physics.kick({300, 0}, 0, 0);
    swinging->physics.tick(clock);
    swinging->physics.tick(clock + 1.0 / 60);
    swinging->effects().step(clock + 1.0 / 60, false);
    EXPECT_FALSE(swinging->ambienceDamage());
}

// The bounds follow the sink's frame through moves, turns and saved states; strokes reach by half their width.
TEST(AmbienceDamageTest, BoundsSinkMapsEveryShapeThroughItsFrame)
{
    BoundsSink sink(QTransform::fromTranslate(100, 50));
    EXPECT_TRUE(sink.bounds().isNull());
    sink.save();
    sink.rotate(std::numbers::pi / 2);
    sink.puff(0xFFFFFF, {10, 0}, 2, 0.5); // turned a quarter: (10, 0) lands at (0, 10)
    sink.restore();
    EXPECT_NEAR(sink.bounds().left(), 98, 1e-9);
    EXPECT_NEAR(sink.bounds().top(), 58, 1e-9);
    EXPECT_NEAR(sink.bounds().width(), 4, 1e-9);
    sink.translate({-100, 0});
    sink.stroke({0, 0}, {0, 20}, 4, Qt::white);
    EXPECT_NEAR(sink.bounds().left(), -3, 1e-9); // half the width and a pixel of edge
    EXPECT_NEAR(sink.bounds().bottom(), 73, 1e-9);
    sink.fillEllipse(QRectF(200, 0, 10, 10), Qt::white);
    EXPECT_NEAR(sink.bounds().right(), 211, 1e-9);
    EXPECT_NEAR(sink.bounds().top(), 47, 1e-9); // the stroke's top, above the puff and the ellipse
}
