#include "PaintRecorder.hpp"
#include "ShowTestRig.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::ShowRig;

namespace {

// The image starts fully transparent, so any alpha found later was put there by the show.
QImage paint(const FxShow& show)
{
    QImage image(500, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    show.draw(painter);
    return image;
}

int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

bool clear(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// The burnt colour: dark and nearly opaque.
bool burnt(const QImage& image, int x, int y)
{
    // The alpha test is needed as well as the dark colour, since an untouched transparent pixel
    // also has no red or green.
    const QRgb p = image.pixel(x, y);
    return qAlpha(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
}

} // namespace

TEST(FxShowDrawTest, AnIdleShowDrawsNothing)
{
    ShowRig rig;
    EXPECT_TRUE(clear(paint(*rig.show)));
    // With a length of 0 the first advancing step both burns the spot and ends the show.
    ASSERT_TRUE(rig.start(R"({"length": 0, "events": [{"do": "char", "at": [0.5, 0.5], "r": 20}]})"));
    rig.show->step(0.01);
    EXPECT_FALSE(rig.show->active());
    EXPECT_TRUE(clear(paint(*rig.show))) << "the marks go with the show";
}

TEST(FxShowDrawTest, ASparkAtRestIsARoundDotAndAMovingOneAStreak)
{
    ShowRig rig;
    ASSERT_TRUE(rig.start(R"({"events": [{"do": "ring", "at": [0.5, 0.5], "n": 1, "v": 0, "width": 8,
                                          "gravity": 0, "life": 10, "colors": ["#FF0000"]},
                                         {"do": "ring", "at": [0.5, 1.5], "n": 1, "v": 1000, "width": 4,
                                          "gravity": 0, "drag": 0, "life": 10, "colors": ["#00FF00"]}]})"));
    rig.draws = {0.0, 0.5, 0.0, 0.0, 0.0};                        // first ring: r0, jitter, speed, life, colour
    rig.draws.insert(rig.draws.end(), {0.0, 0.5, 0.0, 0.0, 0.0}); // second ring: angle 0, speed 1000
    rig.show->step(1e-6);
    const QImage image = paint(*rig.show);
    // The dot: a disc of diameter 8 around (274, 174).
    EXPECT_GT(alphaAt(image, 274, 174), 200);
    EXPECT_GT(alphaAt(image, 276, 176), 100);
    EXPECT_EQ(alphaAt(image, 274, 180), 0);
    EXPECT_EQ(alphaAt(image, 280, 174), 0);
    EXPECT_GT(qRed(image.pixel(274, 174)), 200);
    // The streak: the last 0.03 s of a spark flying right at 1000 points per second, 30 points long.
    EXPECT_GT(qGreen(image.pixel(260, 322)), 150);
    EXPECT_EQ(alphaAt(image, 300, 322), 0);
    EXPECT_EQ(alphaAt(image, 270, 330), 0);
}

TEST(FxShowDrawTest, SmokeFadesInAndGreySmokeStaysHalfSeeThrough)
{
    ShowRig rig;
    ASSERT_TRUE(rig.start(R"({"events": [{"do": "smoke", "at": [0.5, 0.5], "n": 1, "spread": 0, "rise": 0,
                                          "r": 20, "life": 100}]})"));
    rig.show->step(1e-6);
    EXPECT_TRUE(clear(paint(*rig.show))) << "invisible when just made";
    // After 0.12 s the fade-in has gone far enough to measure, while a life of 100 s leaves the
    // age negligible. Half opacity is 127.5 of 255, hence the upper limit of 130; 0.8 would be
    // 204.
    rig.run(0.12, 0.01);
    const int grey = alphaAt(paint(*rig.show), 274, 174);
    EXPECT_GT(grey, 90);
    EXPECT_LE(grey, 130) << "at most half opacity";

    ShowRig tinted;
    ASSERT_TRUE(tinted.start(R"({"events": [{"do": "smoke", "at": [0.5, 0.5], "n": 1, "spread": 0, "rise": 0,
                                             "r": 20, "life": 100, "colors": ["pink"]}]})"));
    tinted.show->step(1e-6);
    tinted.run(0.12, 0.01);
    const int pink = alphaAt(paint(*tinted.show), 274, 174);
    EXPECT_GT(pink, grey + 40) << "coloured smoke reaches 0.8";
}

TEST(FxShowDrawTest, TheFuseLeavesABurntLineAndItsFlameGoesOut)
{
    ShowRig rig;
    ASSERT_TRUE(rig.start(R"({"fuse": [0, 0.5, 1, 0.5, 2], "length": 6})"));
    rig.uniform = 0.999; // no sparks or smoke from the fuse: only the marks
    // The fuse crosses 148 points in 2 s, so after 1 s it has burnt from x = 200 to 274: 230 is
    // behind the flame and 320 ahead of it.
    rig.run(1, 1.0 / 32);
    QImage image = paint(*rig.show);
    EXPECT_TRUE(burnt(image, 230, 174)) << "the burnt half";
    EXPECT_EQ(alphaAt(image, 320, 174), 0) << "not burnt yet";
    EXPECT_GT(qRed(image.pixel(274, 174)), 200) << "the flame at the burning end";
    rig.run(1.5, 1.0 / 32);
    image = paint(*rig.show);
    EXPECT_TRUE(burnt(image, 320, 174));
    EXPECT_TRUE(burnt(image, 274, 174)) << "the flame is gone";

    // A fuse with no burning time is burnt from the start, never drawn backwards.
    for (const char* json : {R"({"fuse": [0, 0.5, 1, 0.5, 0]})", R"({"fuse": [0, 0.5, 1, 0.5, -2]})"}) {
        // With a time of -2, dividing 0.5 s by it would give -0.25 and a line running back to x =
        // 163. The transparent pixel at 180, left of the fuse's start, rules that out.
        ShowRig instant;
        ASSERT_TRUE(instant.start(json));
        instant.show->step(0.5);
        image = paint(*instant.show);
        EXPECT_TRUE(burnt(image, 230, 174)) << json;
        EXPECT_TRUE(burnt(image, 320, 174)) << json;
        EXPECT_EQ(alphaAt(image, 180, 174), 0) << json;
    }
}

TEST(FxShowDrawTest, BurnTrailsGrowAndCharSpotsAppearOnTime)
{
    ShowRig rig;
    rig.uniform = 0.999;
    ASSERT_TRUE(rig.start(R"({"length": 5, "events": [
        {"do": "burn", "path": [[0, 0.25], [1, 0.25]], "dur": 4, "rate": 0, "charWidth": 4},
        {"do": "char", "t": 1, "at": [0.5, 1], "r": 10}]})"));
    rig.run(0.5 - 1.0 / 32, 1.0 / 32);
    QImage image = paint(*rig.show);
    EXPECT_FALSE(burnt(image, 274, 248)) << "no spot before its time";
    rig.run(1.0 / 32 + 0.5, 1.0 / 32);
    image = paint(*rig.show);
    EXPECT_TRUE(burnt(image, 274, 248)) << "the spot from t = 1";
    // The clock is now at 2 s of the 4 s burn, so the trail ends at x = 274, between the two
    // probes. The last run stops at 4.5 s, before the show's length of 5 would remove the marks.
    rig.run(1, 1.0 / 32);
    image = paint(*rig.show);
    EXPECT_TRUE(burnt(image, 260, 137)) << "half the path after 2 s";
    EXPECT_FALSE(burnt(image, 290, 137));
    rig.run(2.5, 1.0 / 32);
    image = paint(*rig.show);
    EXPECT_TRUE(burnt(image, 340, 137)) << "complete once burnt";
    EXPECT_TRUE(burnt(image, 274, 248));
}

TEST(FxShowDrawTest, ParticlesLieOverTheBurntMarks)
{
    ShowRig rig;
    ASSERT_TRUE(rig.start(R"({"events": [{"do": "char", "at": [0.5, 0.5], "r": 20},
                                         {"do": "glow", "at": [0.5, 0.5], "r": 30, "life": 10,
                                          "color": "#FFFFFF"}]})"));
    rig.show->step(0.01);
    const QRgb p = paint(*rig.show).pixel(274, 174);
    EXPECT_GT(qRed(p), 150) << "the glow is drawn after the spot";
}

TEST(FxShowDrawTest, StarsWithABurstStayBrightWhileOthersFade)
{
    const auto coreAlpha = [](const char* json) {
        ShowRig rig;
        rig.uniform = 0.99;
        EXPECT_TRUE(rig.start(json));
        rig.show->step(1e-6);
        rig.run(0.9, 0.01);
        const FxShow::P& star = rig.show->particles().front();
        EXPECT_EQ(star.kind, FxShow::Kind::star);
        const QImage image = paint(*rig.show);
        return alphaAt(image, qRound(star.x), qRound(star.y));
    };
    const int bursting = coreAlpha(
        R"({"events": [{"do": "comet", "at": [0.5, 0.5], "height": 0, "lifeAdd": 1, "r": 8, "gravity": 0, "burst": "red"}]})");
    const int plain = coreAlpha(
        R"({"events": [{"do": "comet", "at": [0.5, 0.5], "height": 0, "lifeAdd": 1, "r": 8, "gravity": 0}]})");
    EXPECT_GT(bursting, 240);
    EXPECT_LT(plain, bursting - 60) << "1 - c^2 at 90% of its life";
}

TEST(FxShowDrawTest, BitsFadeInTheSecondHalfOfTheirLife)
{
    const auto at = [](double fraction) {
        ShowRig rig;
        EXPECT_TRUE(rig.start(R"({"events": [{"do": "bits", "at": [0.5, 0.5], "n": 1, "v": 0, "cone": 10,
                                             "gravity": 0, "life": 1, "colors": ["#FFFFFF"]}]})"));
        rig.uniform = 0; // size 3.5, half-extent along x at age 0
        rig.show->step(1e-6);
        rig.run(fraction, 0.01);
        const QImage image = paint(*rig.show);
        // The strongest alpha in a 30 by 30 square around the anchor is used, so the result does
        // not hang on one pixel of a small, tilted shape.
        int most = 0;
        for (int y = 160; y < 190; ++y)
            for (int x = 260; x < 290; ++x)
                most = std::max(most, alphaAt(image, x, y));
        return most;
    };
    EXPECT_GT(at(0.4), 150);
    // A straight fade from half life to the end leaves 0.5 at three quarters, about 128; the
    // limits of about 158 and 77 leave room for edge smoothing.
    const int fading = at(0.75);
    EXPECT_LT(fading, 0.62 * 255);
    EXPECT_GT(fading, 0.3 * 255);
}

namespace {

velmora::testing::PaintRecorder::Drawn recorded(const FxShow& show)
{
    velmora::testing::PaintRecorder device;
    QPainter painter(&device);
    show.draw(painter);
    painter.end();
    return device.drawn;
}

// A show of one event run for `seconds` in steps of 1/32 s (the event fires in the first).
std::unique_ptr<ShowRig> ran(const char* event, double seconds, double uniform = 0.5)
{
    auto rig = std::make_unique<ShowRig>();
    rig->uniform = uniform;
    const QString json = QStringLiteral(R"({"length": 10, "events": [%1]})").arg(QLatin1String(event));
    EXPECT_TRUE(rig->show->start(ShowRig::json(json.toUtf8().constData())));
    rig->run(seconds, 1.0 / 32);
    return rig;
}

} // namespace

TEST(FxShowDrawTest, SoftParticlesFadeAndGrowByTheirAge)
{
    using velmora::testing::PaintRecorder;
    struct Case {
        const char* event;
        double seconds;
        std::uint32_t rgb;
        double radius, opacity;
    };
    const Case cases[] = {
        // A glow fades as 1 - c.
        {R"({"do": "glow", "at": [0.5, 0.5], "life": 1, "r": 20, "color": "red"})", 0.25, 0xFF4D4D, 20, 0.75},
        // Smoke grows from 0.7 to 1.8 times its size; grey reaches half opacity, a colour 0.8, times (1 - c)^2.
        {R"({"do": "smoke", "at": [0.5, 0.5], "n": 1, "life": 2, "r": 10, "spread": 0, "rise": 0})", 0.5, 0x8A8580,
         (0.7 + 1.1 * 0.25) * 10, 0.5 * 0.75 * 0.75},
        {R"({"do": "smoke", "at": [0.5, 0.5], "n": 1, "life": 2, "r": 10, "spread": 0, "rise": 0, "colors": ["red"]})",
         1.0, 0xFF4D4D, (0.7 + 1.1 * 0.5) * 10, 0.8 * 0.25},
        {R"({"do": "smoke", "at": [0.5, 0.5], "n": 1, "life": 2, "r": 10, "spread": 0, "rise": 0})", 0.0625, 0x8A8580,
         (0.7 + 1.1 * 0.0625 / 2) * 10, 0.0625 / 0.12 * 0.5 * std::pow(1 - 0.0625 / 2, 2)},
    };
    for (const Case& c : cases) {
        const auto rig = ran(c.event, c.seconds);
        const PaintRecorder::Drawn drawn = recorded(*rig->show);
        ASSERT_EQ(drawn.sprites.size(), 1u) << c.event;
        const auto& s = drawn.sprites[0];
        EXPECT_TRUE(PaintRecorder::close(s.rgb, c.rgb)) << c.event << " " << std::hex << s.rgb;
        EXPECT_NEAR(s.radius(), c.radius, 1e-6) << c.event;
        EXPECT_NEAR(s.opacity, c.opacity, 1e-6) << c.event;
        EXPECT_NEAR(s.centre().x(), 274, 1e-6) << c.event;
        EXPECT_NEAR(s.centre().y(), 174, 1e-6) << c.event;
    }

    // A star is a halo of its colour 2.6 times its size at 0.8 of its strength, then a white core; the strength
    // is 1 - c^2 without a burst, 1 with one.
    for (const bool burst : {false, true}) {
        const char* event = burst ? R"({"do": "comet", "at": [0.5, 0.5], "height": 0, "lifeAdd": 1, "r": 4,
                                        "gravity": 0, "drag": 0, "color": "red", "burst": "gold"})"
                                  : R"({"do": "comet", "at": [0.5, 0.5], "height": 0, "lifeAdd": 1, "r": 4,
                                        "gravity": 0, "drag": 0, "color": "red"})";
        const auto rig = ran(event, 0.5, 0.99); // draws of 0.99: no trail sparks
        const PaintRecorder::Drawn drawn = recorded(*rig->show);
        ASSERT_EQ(drawn.sprites.size(), 2u) << burst;
        const double a = burst ? 1 : 1 - 0.25;
        EXPECT_TRUE(PaintRecorder::close(drawn.sprites[0].rgb, 0xFF4D4D));
        EXPECT_NEAR(drawn.sprites[0].radius(), 2.6 * 4, 1e-6);
        EXPECT_NEAR(drawn.sprites[0].opacity, 0.8 * a, 1e-6) << burst;
        EXPECT_TRUE(PaintRecorder::close(drawn.sprites[1].rgb, FxShow::white));
        EXPECT_NEAR(drawn.sprites[1].radius(), 4, 1e-6);
        EXPECT_NEAR(drawn.sprites[1].opacity, a, 1e-6) << burst;
    }
}

TEST(FxShowDrawTest, SparksStreakBitsTumbleAndBurnsFollowTheirPaths)
{
    using velmora::testing::PaintRecorder;
    // A spark at 100 to the left: a streak of the last 0.03 s, its width its size, fading as 1 - c^2.
    const auto spark = ran(R"({"do": "ring", "at": [0.5, 0.5], "n": 1, "v": 100, "width": 4, "life": 1,
                              "gravity": 0, "drag": 0, "colors": ["red"]})",
                           0.5);
    const PaintRecorder::Drawn streak = recorded(*spark->show);
    ASSERT_EQ(streak.lines.size(), 1u);
    const FxShow::P& p = spark->show->particles()[0];
    EXPECT_NEAR(streak.lines[0].line.p1().x(), p.x + 3, 1e-6);
    EXPECT_NEAR(streak.lines[0].line.p1().y(), p.y, 1e-6);
    EXPECT_NEAR(streak.lines[0].line.p2().x(), p.x, 1e-6);
    EXPECT_NEAR(streak.lines[0].width, 4, 1e-9);
    EXPECT_NEAR(streak.lines[0].color.alphaF(), 0.75, 1e-3);

    // A bit at rest tumbles at 11 rad/s: a strip of half-extent (cos q, sin q / 2) x size, q = index + 11 age.
    for (const double seconds : {0.5, 1.5}) {
        const auto bit = ran(R"({"do": "bits", "at": [0.5, 0.5], "n": 1, "v": 0, "cone": 10, "life": 2,
                                "gravity": 0, "drag": 0})",
                             seconds, 0.9);
        const PaintRecorder::Drawn strip = recorded(*bit->show);
        ASSERT_EQ(strip.lines.size(), 1u);
        const double size = (3.5 + 3 * 0.9);
        const double q = 11 * seconds;
        const QPointF half(std::cos(q) * size, std::sin(q) * size * 0.5);
        EXPECT_NEAR(strip.lines[0].line.p1().x(), 274 - half.x(), 1e-6) << seconds;
        EXPECT_NEAR(strip.lines[0].line.p2().y(), 174 + half.y(), 1e-6) << seconds;
        EXPECT_NEAR(strip.lines[0].width, std::min(3.5, 0.5 * size), 1e-9);
        EXPECT_NEAR(strip.lines[0].color.alphaF(), seconds < 1 ? 1 : 0.5, 1e-3) << seconds;
    }

    // A burn along a bent path, three quarters burnt: nine segments along the arc, round the corner.
    const auto burn =
        ran(R"({"do": "burn", "path": [[0, 0], [1, 0], [1, 1]], "dur": 4, "rate": 0, "charWidth": 4})", 3);
    const PaintRecorder::Drawn trail = recorded(*burn->show);
    ASSERT_EQ(trail.lines.size(), 9u);
    const auto art = [](double u, double v) { return QPointF(200 + u * 148, 100 + v * 148); };
    const QPointF ends[] = {art(1.0 / 6, 0), art(4.0 / 6, 0), art(1, 0), art(1, 1.0 / 6), art(1, 0.5)};
    const int at[] = {0, 3, 5, 6, 8};
    for (int n = 0; n < 5; ++n) {
        EXPECT_NEAR(trail.lines[at[n]].line.p2().x(), ends[n].x(), 1e-6) << at[n];
        EXPECT_NEAR(trail.lines[at[n]].line.p2().y(), ends[n].y(), 1e-6) << at[n];
    }
    EXPECT_NEAR(trail.lines[0].line.p1().x(), 200, 1e-6);
    EXPECT_NEAR(trail.lines[0].width, 4, 1e-9);
    EXPECT_NEAR(trail.lines[0].color.redF(), 42 / 255.0, 1e-3);
    EXPECT_NEAR(trail.lines[0].color.alphaF(), 0.92, 1e-3);

    // The fuse's flame at its burning end: l = 0.85 + 0.15 sin(61 t) sin(23 t).
    ShowRig fuse;
    fuse.uniform = 0.99; // no sparks, no smoke
    ASSERT_TRUE(fuse.start(R"({"fuse": [0.5, 0, 0.5, 1, 2]})"));
    fuse.run(0.5, 1.0 / 32);
    const PaintRecorder::Drawn flame = recorded(*fuse.show);
    const double l = 0.85 + 0.15 * std::sin(61 * 0.5) * std::sin(23 * 0.5);
    ASSERT_EQ(flame.sprites.size(), 2u);
    EXPECT_TRUE(PaintRecorder::close(flame.sprites[0].rgb, 0xFF9A3C));
    EXPECT_NEAR(flame.sprites[0].radius(), 9 * l, 1e-6);
    EXPECT_NEAR(flame.sprites[0].opacity, 0.95, 1e-6);
    EXPECT_NEAR(flame.sprites[1].radius(), 3.5 * l, 1e-6);
    EXPECT_NEAR(flame.sprites[1].centre().y(), 100 + 0.25 * 148, 1e-6);
    ASSERT_EQ(flame.lines.size(), 1u);
    EXPECT_NEAR(flame.lines[0].width, 5, 1e-9);
    EXPECT_NEAR(flame.lines[0].line.p2().y(), 100 + 0.25 * 148, 1e-6);
}
