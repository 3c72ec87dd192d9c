/*
 * Renders a running show into an image and probes single pixels to check what is visible, where,
 * and in which order it is painted. Each test starts a ShowRig from a JSON description, steps the
 * clock to a chosen moment, paints, and reads alpha or colour at a known point. The art's top left
 * corner is at (200, 100) and its side is 148 here, so the relative point [0.5, 0.5] is pixel
 * (274, 174). Random draws are fixed through the rig where a result depends on them, and must be
 * set before the step that uses them.
 */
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
    // The queue is consumed in order, so each value must line up with the draw it is meant for;
    // one more or one fewer draw in the first ring would shift those of the second.
    rig.draws = {0.0, 0.5, 0.0, 0.0, 0.0}; // first ring: r0, jitter, speed, life, colour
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
    // Returns the alpha at the centre of a comet's star after 0.9 s. The high uniform value keeps
    // random trail sparks from covering that pixel, and the position is read from the particle
    // itself.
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
    const int plain =
        coreAlpha(R"({"events": [{"do": "comet", "at": [0.5, 0.5], "height": 0, "lifeAdd": 1, "r": 8, "gravity": 0}]})");
    EXPECT_GT(bursting, 240);
    // By that formula the plain star keeps 1 - 0.81 = 0.19 of its opacity, about 48 of 255.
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
