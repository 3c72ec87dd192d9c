#include "ShowTestRig.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

using namespace velmora;
using velmora::test::ShowRig;
using Kind = FxShow::Kind;

namespace {

// Sixteen steps give exactly 0.5, whereas repeated sums of 0.01 or 0.05 can land just beside an
// event time and move it by one step.
constexpr double step32 = 1.0 / 32; // exact in binary, so sums land on the event times

} // namespace

TEST(FxShowTest, StartRefusesNoDescriptionAndARunningShow)
{
    ShowRig rig;
    EXPECT_FALSE(rig.show->start(std::nullopt));
    EXPECT_FALSE(rig.show->active());
    EXPECT_EQ(rig.show->room(), 0);

    ASSERT_TRUE(rig.start(R"({"length": 1})"));
    EXPECT_TRUE(rig.show->active());
    EXPECT_DOUBLE_EQ(rig.show->room(), 1.1);
    rig.show->step(0.05);
    // A refused start() must return before it touches anything; otherwise the clock would go back
    // to 0 and the length would become 2.
    EXPECT_FALSE(rig.start(R"({"length": 2})"));
    EXPECT_DOUBLE_EQ(rig.show->clock(), 0.05) << "the running show keeps its clock";
    EXPECT_EQ(rig.show->length(), 1);
}

TEST(FxShowTest, TheClockAdvancesAtMostAFrameOfTwentyPerSecond)
{
    ShowRig rig;
    ASSERT_TRUE(rig.start(R"({"events": [{"do": "glow", "t": 0, "at": [0, 0], "life": 10}]})"));
    rig.show->step(0);
    EXPECT_EQ(rig.show->clock(), 0);
    EXPECT_TRUE(rig.show->particles().empty()) << "a first step of 0 s fires nothing";
    // The clock gains 0.05, not 0.2. A long pause between frames therefore slows the show down
    // instead of making it skip ahead.
    rig.show->step(0.2);
    EXPECT_DOUBLE_EQ(rig.show->clock(), 0.05);
    ASSERT_EQ(rig.show->particles().size(), 1u) << "an event at 0 fires at the first advancing step";
    EXPECT_DOUBLE_EQ(rig.show->particles()[0].age, 0.05) << "made and advanced in the same step";
    // NaN fails every ordinary comparison, so it needs a check that does not let it through to the
    // clock, where it would spoil all later times.
    rig.show->step(NAN);
    rig.show->step(-1);
    EXPECT_DOUBLE_EQ(rig.show->clock(), 0.05);
}

TEST(FxShowTest, OneShotEventsFireOnceWhenTheClockPassesThem)
{
    struct Case {
        double t;
        int firstStep; // the step (1-based) of 1/32 s in which it fires; 0: never in 40 steps
    };
    // An event fires at the first step whose clock is at or past t: 15/32 = 0.469 is short of 0.49
    // and 16/32 = 0.5 passes it, while 0.51 waits for 17/32. Negative times fire at once. Forty
    // steps reach 1.25 s, so t = 3 does not come up.
    const Case cases[] = {{0.5, 16}, {0.49, 16}, {0.51, 17}, {0, 1}, {-1, 1}, {3, 0}};
    for (const Case& c : cases) {
        ShowRig rig;
        const QString json = QStringLiteral(R"({"length": 10, "events": [{"do": "glow", "t": %1, "at": [0.5, 0.5],
                                                "life": 100}]})")
                                 .arg(c.t);
        ASSERT_TRUE(rig.show->start(ShowRig::json(json.toUtf8().constData())));
        int fired = 0;
        for (int i = 1; i <= 40; ++i) {
            rig.show->step(step32);
            // The long life keeps the glow in the list for the whole loop, so a second firing
            // would show up as a second particle and break the limit of one.
            if (rig.show->particles().size() == 1 && fired == 0)
                fired = i;
            EXPECT_LE(rig.show->particles().size(), 1u) << c.t;
        }
        EXPECT_EQ(fired, c.firstStep) << c.t;
    }
}

TEST(FxShowTest, AShowEndsAtItsLengthOnceItsParticlesAreGoneAndNeverAfterThirtySeconds)
{
    ShowRig rig;
    ASSERT_TRUE(rig.start("{}"));
    rig.run(2.99, 0.01);
    EXPECT_TRUE(rig.show->active());
    rig.run(0.02, 0.01);
    EXPECT_FALSE(rig.show->active()) << "no events: over at the first step at or after 3 s";

    // A glow that outlives the length keeps the show alive until it is gone.
    ASSERT_TRUE(rig.start(R"({"length": 0.5, "events": [{"do": "glow", "at": [0, 0], "life": 1}]})"));
    // At 0.75 s the length of 0.5 has passed but the glow, with a life of 1, is still there; at
    // 1.05 s both are over and the show can end.
    rig.run(0.75);
    EXPECT_TRUE(rig.show->active());
    rig.run(0.3);
    EXPECT_FALSE(rig.show->active());

    // Huge lengths, times and envelopes are held to thirty seconds.
    ASSERT_TRUE(rig.start(R"({"length": 1e12, "events": [{"do": "emit", "at": [0.5, 0.5], "env": [0, 0, 1e12, 1e12],
                              "rate": 5, "life": 1e9}, {"do": "hold", "at": [0, 0], "t1": 1e300}]})"));
    EXPECT_EQ(rig.show->length(), FxShow::maxLength);
    int steps = 0;
    // The step limit keeps the test from hanging if the show does not end. Thirty seconds in steps
    // of 0.05 make 600 steps, and the tolerance of one allows for rounding in the summed clock.
    while (rig.show->active() && steps < 10000) {
        rig.show->step(0.05);
        ++steps;
    }
    EXPECT_FALSE(rig.show->active());
    EXPECT_NEAR(steps, 600, 1);
    EXPECT_TRUE(rig.show->particles().empty());
}

TEST(FxShowTest, VariantsRotateWhileTheDescriptionStaysEqual)
{
    const char* three = R"({"length": 0, "variants": [[{"do": "glow", "at": [0, 0], "r": 1}],
                                                      [{"do": "glow", "at": [0, 0], "r": 2}],
                                                      [{"do": "glow", "at": [0, 0], "r": 3}]],
                           "events": [{"do": "unloop", "name": "x"}]})";
    ShowRig rig;
    std::vector<int> used;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(rig.start(three));
        // The list holds the single base event followed by the single event of the chosen variant.
        // Each variant's r is its index plus one, which lets the test tell which one was picked.
        ASSERT_EQ(rig.show->events().size(), 2u);
        EXPECT_EQ(rig.show->events()[0].type, QStringLiteral("unloop")) << "base events come first";
        used.push_back(static_cast<int>(rig.show->events()[1].r) - 1);
        EXPECT_EQ(rig.show->variant(), used.back());
        // The show has to finish before the next start(), which would otherwise be refused and
        // leave the rotation where it was.
        rig.run(1);
        ASSERT_FALSE(rig.show->active());
    }
    EXPECT_EQ(used, (std::vector<int>{0, 1, 2, 0, 1}));

    // The last variant used was 1, so 2 would be next. Starting a description without variants in
    // between resets the rotation, and the following start gives 0.
    ASSERT_TRUE(rig.start(R"({"length": 0})"));
    EXPECT_EQ(rig.show->variant(), -1);
    rig.run(0.1);
    ASSERT_TRUE(rig.start(three));
    EXPECT_EQ(rig.show->variant(), 0) << "another description in between starts over";
}

TEST(FxShowTest, TheFuseFizzesUntilItHasBurnt)
{
    ShowRig rig;
    // Four numbers lack the burning time, so they make no fuse and no fizz. The run of 4 s
    // outlasts the default length of 3 s, so the next start() is accepted.
    ASSERT_TRUE(rig.start(R"({"fuse": [0.5, 0, 0.5, 1]})"));
    EXPECT_FALSE(rig.show->fuse().has_value());
    EXPECT_TRUE(rig.sounds->loopNames().isEmpty());
    rig.run(4);

    ASSERT_TRUE(rig.start(R"({"fuse": [0.5, 0, 0.5, 1, 0.25]})"));
    ASSERT_TRUE(rig.show->fuse().has_value());
    EXPECT_EQ(rig.sounds->loopNames(), QStringList{"fizz"});
    ASSERT_NE(rig.sounds->loop("fizz"), nullptr);
    EXPECT_FLOAT_EQ(rig.sounds->loop("fizz")->volume(), FxSounds::playbackVolume(0.55));
    // The burning time of 0.25 s is eight steps of 1/32. After seven the clock is at 0.21875 and
    // the fizz must still sound; the eighth lands on 0.25 exactly and stops it.
    for (int i = 0; i < 7; ++i)
        rig.show->step(step32);
    EXPECT_EQ(rig.sounds->loopNames(), QStringList{"fizz"});
    const std::size_t burning = rig.show->particles().size();
    EXPECT_GT(burning, 0u) << "the burning point throws sparks";
    for (const FxShow::P& p : rig.show->particles())
        EXPECT_NEAR(p.x, 274, 40) << "from the fuse, which runs down the middle of the art";
    rig.show->step(step32);
    EXPECT_TRUE(rig.sounds->loopNames().isEmpty()) << "stopped at the step that passes t = 0.25";

    // A fuse that has no burning time stops its fizz at the first advancing step.
    rig.run(5);
    // The loop begins in start() itself, before any step, even for a negative burning time. It
    // takes a step with real time to stop it, so step(0) leaves it playing.
    ASSERT_TRUE(rig.start(R"({"fuse": [0, 0, 1, 1, -2]})"));
    EXPECT_EQ(rig.sounds->loopNames(), QStringList{"fizz"});
    rig.show->step(0);
    EXPECT_EQ(rig.sounds->loopNames(), QStringList{"fizz"});
    rig.show->step(0.01);
    EXPECT_TRUE(rig.sounds->loopNames().isEmpty());
    EXPECT_TRUE(rig.show->particles().empty()) << "nothing burns";
}

TEST(FxShowTest, SoundEventsPlayStopAndLoop)
{
    ShowRig rig;
    // The sound name may stand under "name" or "sound". The loop starts at 0.1 and stops at 0.3,
    // and its pitch of 2 is ignored. The last event has no name and must not reach the library.
    ASSERT_TRUE(rig.start(R"({"length": 1, "events": [
        {"do": "sound", "name": "chime", "vol": -3, "pitch": 1.5},
        {"do": "loop", "sound": "fizz", "vol": 0.4, "pitch": 2, "t": 0.1},
        {"do": "unloop", "name": "fizz", "t": 0.3},
        {"do": "sound", "t": 0.2}]})"));
    rig.show->step(0.05);
    ASSERT_EQ(rig.sounds->oneShotCount(), 1u);
    EXPECT_EQ(rig.sounds->lastOneShot()->volume(), 0.0f) << "a negative volume plays at 0";
    EXPECT_FLOAT_EQ(rig.sounds->lastOneShot()->rate(), 1.5f);
    rig.show->step(0.05);
    ASSERT_EQ(rig.sounds->loopNames(), QStringList{"fizz"});
    EXPECT_FLOAT_EQ(rig.sounds->loop("fizz")->rate(), 1.0f) << "a loop plays at rate 1";
    EXPECT_FLOAT_EQ(rig.sounds->loop("fizz")->volume(), FxSounds::playbackVolume(0.4));
    rig.run(0.2, 0.05);
    EXPECT_TRUE(rig.sounds->loopNames().isEmpty());
    // The recorded lookups show that each named sound was asked for once, and that stopping the
    // loop needed no lookup.
    EXPECT_EQ(rig.library.lookups, (QStringList{"chime", "fizz"})) << "a sound without a name plays nothing";
}

TEST(FxShowTest, KicksScaleTheirPushButNotTheirTurns)
{
    for (const double size : {148.0, 296.0}) {
        ShowRig rig;
        rig.size = size;
        ASSERT_TRUE(rig.start(R"({"events": [{"do": "kick", "v": [40, -300], "spin": 2, "twist": 1.5, "away": true},
                                             {"do": "kick", "v": [40, -300], "spin": 2, "random": 1, "t": 0.1}]})"));
        // The side is drawn when the event fires, so the bit has to be set before the run. The
        // first kick has no "random" entry and keeps its direction although the bit is 1.
        rig.bits = 1; // the random side: mirrored
        rig.run(0.2, 0.05);
        ASSERT_EQ(rig.kicks.size(), 2u);
        // The push grows with the art while angles do not: at size 296, k is 2, so [40, -300]
        // becomes (80, -600) and the spin stays 2.
        const double k = size / 148;
        EXPECT_TRUE(rig.kicks[0].away);
        EXPECT_DOUBLE_EQ(rig.kicks[0].vx, 40 * k);
        EXPECT_DOUBLE_EQ(rig.kicks[0].vy, -300 * k);
        EXPECT_DOUBLE_EQ(rig.kicks[0].spin, 2);
        EXPECT_DOUBLE_EQ(rig.kicks[0].twist, 1.5);
        EXPECT_FALSE(rig.kicks[1].away);
        EXPECT_DOUBLE_EQ(rig.kicks[1].vx, -40 * k) << "vx and spin change sign together";
        EXPECT_DOUBLE_EQ(rig.kicks[1].vy, -300 * k);
        EXPECT_DOUBLE_EQ(rig.kicks[1].spin, -2);
    }
}

TEST(FxShowTest, BurstsMakeTheirParticlesAtTheAnchor)
{
    struct Case {
        const char* event;
        std::size_t sparks, smoke, glows, stars, bits;
        const char* sound;
    };
    // Counts are cut down to whole numbers, 12.7 to 12, and zero or negative ones make nothing. A
    // pop of tiny or negative power loses its sparks and bits but keeps its smoke, glow and sound.
    // A glow without an anchor is skipped, "char" leaves a mark and no particle, and "Ring" with a
    // capital is no known event.
    const Case cases[] = {
        {R"({"do": "glow", "at": [0.5, 0.5], "offset": [0, -20], "r": 30})", 0, 0, 1, 0, 0, nullptr},
        {R"({"do": "glow"})", 0, 0, 0, 0, 0, nullptr},
        {R"({"do": "ring", "at": [0.5, 0.5], "n": 12.7})", 12, 0, 0, 0, 0, nullptr},
        {R"({"do": "ring", "at": [0.5, 0.5], "n": 0})", 0, 0, 0, 0, 0, nullptr},
        {R"({"do": "ring", "at": [0.5, 0.5], "n": -4})", 0, 0, 0, 0, 0, nullptr},
        {R"({"do": "ring", "at": [0.5, 0.5], "n": 5, "kind": "glow"})", 0, 0, 5, 0, 0, nullptr},
        {R"({"do": "blast", "at": [0.5, 0.5], "n": 30, "power": 2})", 30, 14, 2, 0, 0, "bang"},
        {R"({"do": "pop", "at": [0.5, 0.5]})", 14, 2, 1, 0, 9, "pop"},
        {R"({"do": "pop", "at": [0.5, 0.5], "power": 0.05})", 0, 2, 1, 0, 0, "pop"},
        {R"({"do": "pop", "at": [0.5, 0.5], "power": -1})", 0, 2, 1, 0, 0, "pop"},
        {R"({"do": "bits", "at": [0.5, 0.5], "n": 8, "cone": 30})", 0, 0, 0, 0, 8, nullptr},
        {R"({"do": "smoke", "at": [0.5, 0.5], "n": 6})", 0, 6, 0, 0, 0, nullptr},
        {R"({"do": "flower", "at": [0.5, 0.5], "n": 9, "v": 80})", 0, 0, 0, 9, 0, nullptr},
        {R"({"do": "char", "at": [0.5, 0.5]})", 0, 0, 0, 0, 0, nullptr},
        {R"({"do": "Ring", "at": [0.5, 0.5]})", 0, 0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        ShowRig rig;
        const QByteArray json = QByteArray(R"({"events": [)") + c.event + "]}";
        ASSERT_TRUE(rig.start(json.constData()));
        // The step is short enough that no particle has died when the kinds are counted.
        rig.show->step(0.001);
        EXPECT_EQ(rig.count(Kind::spark), c.sparks) << c.event;
        EXPECT_EQ(rig.count(Kind::smoke), c.smoke) << c.event;
        EXPECT_EQ(rig.count(Kind::glow), c.glows) << c.event;
        EXPECT_EQ(rig.count(Kind::star), c.stars) << c.event;
        EXPECT_EQ(rig.count(Kind::bit), c.bits) << c.event;
        EXPECT_EQ(rig.library.lookups, c.sound ? QStringList{c.sound} : QStringList{}) << c.event;
    }

    // The glow sits 20 k above the art's centre, at any size.
    for (const double size : {148.0, 296.0}) {
        ShowRig rig;
        rig.size = size;
        ASSERT_TRUE(rig.start(R"({"events": [{"do": "glow", "at": [0.5, 0.5], "offset": [0, -20], "r": 30}]})"));
        // The zero step fires nothing, and the tiny one creates the glow almost without ageing it,
        // so its starting place and size can be read. At size 296 the glow sits at y = 100 + 148 -
        // 40 = 208.
        rig.show->step(0);
        rig.show->step(1e-9);
        ASSERT_EQ(rig.show->particles().size(), 1u);
        const FxShow::P& p = rig.show->particles()[0];
        EXPECT_NEAR(p.x, 200 + 0.5 * size, 1e-6);
        EXPECT_NEAR(p.y, 100 + 0.5 * size - 20 * size / 148, 1e-6);
        EXPECT_NEAR(p.size, 30 * size / 148, 1e-9);
    }
}

TEST(FxShowTest, ABlastOfPowerTwoPlaysLowAndScalesItsFlashes)
{
    ShowRig rig;
    ASSERT_TRUE(rig.start(R"({"events": [{"do": "blast", "at": [0, 0], "n": 4, "power": 2}]})"));
    // With draws of 0 the random part of the spark speed drops out, leaving 240 x 2 x 1 = 480. The
    // two flashes come first in the list, so index 2 is the first spark.
    rig.uniform = 0;
    rig.show->step(1e-9);
    ASSERT_NE(rig.sounds->lastOneShot(), nullptr);
    EXPECT_FLOAT_EQ(rig.sounds->lastOneShot()->rate(), 0.9f);
    const auto& ps = rig.show->particles();
    ASSERT_GE(ps.size(), 6u);
    EXPECT_NEAR(ps[0].size, 300, 1e-9);
    EXPECT_EQ(ps[0].color, FxShow::white);
    EXPECT_NEAR(ps[1].size, 210, 1e-9);
    EXPECT_EQ(ps[1].color, 0xFF9A3Cu);
    EXPECT_NEAR(std::hypot(ps[2].vx, ps[2].vy), 480, 1e-3) << "spark speed (240 p + 260 p rand) k";
}

TEST(FxShowTest, ParticlesDoubleTheirReachAtDoubleSize)
{
    std::vector<FxShow::P> at148;
    for (const double size : {148.0, 296.0}) {
        ShowRig rig;
        rig.size = size;
        ASSERT_TRUE(rig.start(R"({"events": [{"do": "ring", "at": [0.5, 0.5], "n": 6, "v": [50, 150], "width": 2}]})"));
        rig.show->step(1e-9);
        rig.show->step(0.05);
        ASSERT_EQ(rig.show->particles().size(), 6u);
        // The first pass stores its particles as the reference for the second. The comparison
        // relies on both rigs handing out the same draws, so that particle i is the same one at
        // both sizes.
        if (size == 148) {
            at148 = rig.show->particles();
            continue;
        }
        for (std::size_t i = 0; i < 6; ++i) {
            const FxShow::P& a = at148[i];
            const FxShow::P& b = rig.show->particles()[i];
            // Distances are taken from the art's corner at (200, 100), which stays put while the
            // side doubles. Speeds and sizes double as well; the life, being a time, does not.
            EXPECT_NEAR(b.x - 200, 2 * (a.x - 200), 1e-6);
            EXPECT_NEAR(b.y - 100, 2 * (a.y - 100), 1e-6);
            EXPECT_NEAR(b.vx, 2 * a.vx, 1e-6);
            EXPECT_NEAR(b.vy, 2 * a.vy, 1e-6);
            EXPECT_NEAR(b.size, 2 * a.size, 1e-9);
            EXPECT_EQ(b.life, a.life);
        }
    }
}

TEST(FxShowTest, TheListHoldsAtMostFourteenHundredAndAFullListStillBurstsAloud)
{
    ShowRig rig;
    // The first ring asks for far more than fits and fills the list, so the second ring and the
    // later comet add nothing. The request must be cut to the cap rather than looped over.
    ASSERT_TRUE(rig.start(R"({"events": [
        {"do": "ring", "at": [0.5, 0.5], "n": 1e12, "life": 5, "v": 0},
        {"do": "ring", "at": [0.5, 0.5], "n": 3, "life": 5},
        {"do": "comet", "at": [0.5, 0.5], "height": 0, "vy": -300, "burst": "red", "t": 0.1}]})"));
    rig.show->step(0.05);
    EXPECT_EQ(rig.show->particles().size(), FxShow::maxParticles);
    rig.show->step(0.05);
    EXPECT_EQ(rig.show->particles().size(), FxShow::maxParticles);
    EXPECT_EQ(rig.count(Kind::star), 0u) << "the comet found no room";

    // A comet with room, lifeAdd 0: it dies in the step that launched it and bursts where it started.
    ShowRig lone;
    ASSERT_TRUE(lone.start(R"({"events": [{"do": "comet", "at": [0.5, 0.5], "height": 0, "vy": -300,
                                          "burst": "red"}]})"));
    lone.show->step(0.02);
    EXPECT_EQ(lone.count(Kind::star), 0u);
    EXPECT_EQ(lone.count(Kind::glow), 1u) << "the red flash";
    EXPECT_EQ(lone.count(Kind::spark), 34u) << "the burst is seen as well as heard";
    EXPECT_EQ(lone.library.lookups, QStringList{"burst"});
    // The star dies in the step that made it, before it has moved, so the burst lies exactly on
    // the anchor at (274, 174). Adding the new particles after the list has been rebuilt keeps the
    // loop from walking over a list that grows under it.
    for (const FxShow::P& p : lone.show->particles()) {
        EXPECT_NEAR(p.x, 274, 1e-9);
        EXPECT_NEAR(p.y, 174, 1e-9);
        EXPECT_EQ(p.age, 0) << "queued after the rebuild, advanced from the next step";
    }
    EXPECT_EQ(lone.show->particles()[0].color, 0xFF4D4Du);

    // With the list full, a dying star still plays its burst.
    ShowRig full;
    // The comet comes before the ring so that it gets a slot before the list fills. Two more steps
    // bring its age to 0.15, beyond its life of about 0.1, and the sound must play whether or not
    // the burst's particles fit.
    ASSERT_TRUE(full.start(R"({"events": [{"do": "comet", "at": [0.5, 0.5], "height": 0, "vy": -300,
                                          "burst": "red", "lifeAdd": 0.1},
                                          {"do": "ring", "at": [0.5, 0.5], "n": 5000, "life": 5, "v": 0}]})"));
    full.show->step(0.05);
    ASSERT_EQ(full.show->particles().size(), FxShow::maxParticles);
    ASSERT_EQ(full.count(Kind::star), 1u);
    full.show->step(0.05);
    full.show->step(0.05);
    EXPECT_EQ(full.count(Kind::star), 0u);
    EXPECT_TRUE(full.library.lookups.contains("burst"));
    EXPECT_LE(full.show->particles().size(), FxShow::maxParticles);
}

TEST(FxShowTest, AStarWithoutABurstLeavesASmallWhiteFlash)
{
    ShowRig rig;
    ASSERT_TRUE(rig.start(R"({"events": [{"do": "comet", "at": [0, 0], "height": 0, "lifeAdd": 0.01, "r": 5}]})"));
    rig.uniform = 0.99; // no trail sparks
    // The step of 0.02 is longer than the star's life of 0.01, so it is launched and replaced by
    // its flash in one step.
    rig.show->step(0.02);
    ASSERT_EQ(rig.show->particles().size(), 1u);
    EXPECT_EQ(rig.show->particles()[0].kind, Kind::glow);
    EXPECT_DOUBLE_EQ(rig.show->particles()[0].size, 8);
    EXPECT_EQ(rig.show->particles()[0].color, FxShow::white);
    EXPECT_TRUE(rig.library.lookups.isEmpty());
}

TEST(FxShowTest, TheCometsLaunchSpeedReachesTheWantedHeight)
{
    // An independent flight: the same ticks of 1/120 s, the rise summed until the body turns.
    const auto rise = [](double speed, double g, double drag) {
        double v = speed;
        double up = 0;
        for (int tick = 1; tick <= 480 && speed > 0; ++tick) {
            v = v * std::exp(-drag / 120) - g / 120;
            up += v / 120;
            if (v <= 0)
                break;
        }
        return up;
    };
    struct Case {
        double R, g, drag, k;
    };
    const Case cases[] = {{150, 200, 2, 1}, {300, 400, 1, 2}, {30, 90, 0.5, 1}, {600, 260, 3, 1}};
    for (const Case& c : cases) {
        const FxShow::Launch found = FxShow::launchSpeed(c.R, c.g, c.drag, c.k);
        EXPECT_GE(rise(found.speed, c.g, c.drag), c.R) << c.R;
        EXPECT_LT(rise(found.speed * 0.995, c.g, c.drag), c.R) << c.R;
        EXPECT_GT(found.apex, 0);
    }

    // A comet aims for its height; launched near the top of the canvas it keeps 16 k under the edge, even
    // when that leaves it less than 30 k (40.8 under the edge: 24.8).
    for (const auto& [atY, wanted] : {std::pair{0.5, 150.0}, {-0.4, 24.8}}) {
        ShowRig rig;
        rig.uniform = 2.0 / 3; // H = height
        const QString json = QStringLiteral(R"({"events": [{"do": "comet", "at": [0.5, %1], "height": 150,
                                                "gravity": 200, "drag": 2}]})")
                                 .arg(atY);
        ASSERT_TRUE(rig.show->start(ShowRig::json(json.toUtf8().constData())));
        rig.show->step(1e-9);
        ASSERT_EQ(rig.count(Kind::star), 1u);
        const FxShow::P& star = rig.show->particles()[0];
        EXPECT_LT(star.vy, 0);
        EXPECT_GE(rise(-star.vy, 200, 2), wanted - 1e-3) << atY;
        EXPECT_LT(rise(-star.vy * 0.995, 200, 2), wanted) << atY;
    }
}

TEST(FxShowTest, PointOnFollowsTheArcLength)
{
    struct Case {
        std::vector<double> path;
        double u;
        QPointF at;
    };
    const Case cases[] = {
        {{0, 0, 1, 0, 1, 1}, 0.75, {1, 0.5}},
        {{0, 0, 1, 0, 1, 1}, 2, {1, 1}},
        {{0, 0, 1, 0, 1, 1}, 0.25, {0.5, 0}},
        {{0, 0, 1, 0}, -0.5, {-0.5, 0}},
        {{}, 0.5, {0, 0}},
        {{3}, 0.5, {3, 0}},
        {{3, 4, 5}, 0.5, {3, 4}},
        {{2, 2, 2, 2}, 0.5, {2, 2}},
        {{0, 0, 4, 0, 5}, 0.5, {2, 0}},
    };
    for (const Case& c : cases) {
        const QPointF p = FxShow::pointOn(c.path, c.u);
        EXPECT_NEAR(p.x(), c.at.x(), 1e-9) << c.u;
        EXPECT_NEAR(p.y(), c.at.y(), 1e-9) << c.u;
    }
}

TEST(FxShowTest, StepOrderAgesSplitsAndTrails)
{
    ShowRig rig;
    // Sparks that split: the splitting spark lingers 0.03 s and leaves 2 or 3 sparklets for the next step.
    ASSERT_TRUE(rig.start(R"({"events": [{"do": "emit", "at": [0.5, 0.5], "t0": 0, "t1": 0.1, "rate": 20,
                                          "splits": 1, "life": 0.1, "v": 0, "gravity": 0}]})"));
    rig.uniform = 0.5;
    rig.show->step(0.05); // one spark (20 x 0.05 = 1)
    ASSERT_EQ(rig.count(Kind::spark), 1u);
    EXPECT_EQ(rig.show->particles()[0].extra, 1u);
    rig.bits = 1;
    // The emitter is still on, but 20 x 0.02 = 0.4 makes no further spark here, so all new
    // particles come from the split. The bit of 1 chooses three sparklets over two.
    rig.show->step(0.02); // age 0.07 > half its life: it splits
    ASSERT_EQ(rig.show->particles().size(), 4u) << "the spark and three sparklets";
    EXPECT_EQ(rig.show->particles()[0].extra, 0u);
    // The new life is the age at the split plus the linger time, 0.07 + 0.03 = 0.1. The cleared
    // mark above keeps the spark from splitting again in its last moments.
    EXPECT_NEAR(rig.show->particles()[0].life, 0.1, 1e-9);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(rig.show->particles()[i].age, 0);

    // A star sheds a trail spark when a draw falls under 70 dt.
    ShowRig stars;
    ASSERT_TRUE(stars.start(R"({"events": [{"do": "flower", "at": [0.5, 0.5], "n": 1, "v": 100}]})"));
    stars.uniform = 0.9;
    stars.show->step(0.01); // 70 x 0.01 = 0.7 < 0.9: no trail
    EXPECT_EQ(stars.show->particles().size(), 1u);
    stars.uniform = 0.5;
    // The chance is again 0.7 for this step, and 0.5 falls below it, so one spark is shed. Tying
    // the chance to the step length keeps trails about equally dense at different frame rates.
    stars.show->step(0.01);
    ASSERT_EQ(stars.show->particles().size(), 2u);
    EXPECT_EQ(stars.show->particles()[1].kind, Kind::spark);
    EXPECT_NEAR(stars.show->particles()[1].size, 0.35 * 2.5, 1e-9);
}

TEST(FxShowTest, EmittersTravelCycleAndReach)
{
    // A circle of five numbers goes round once a second, emitting along its tangent.
    ShowRig round;
    // A rate of 0 with a glow leaves the halo as the only particle, which makes it a marker for
    // the emitter's position.
    ASSERT_TRUE(round.start(R"({"events": [{"do": "emit", "circle": [0.5, 0.5, 0.25, 0.25, 1], "t1": 5,
                                           "rate": 0, "glow": 10}]})"));
    round.show->step(1.0 / 64);
    round.run(0.25 - 1.0 / 64);
    // One turn a second gives a quarter turn after 0.25 s. As y grows downwards, that is the point
    // below the centre: 0.5 + 0.25 = 0.75 of the side.
    EXPECT_NEAR(round.show->events()[0].phase, std::numbers::pi / 2, 1e-9);
    const FxShow::P& halo = round.show->particles().back();
    EXPECT_NEAR(halo.x, 200 + 0.5 * 148, 1e-6);
    EXPECT_NEAR(halo.y, 100 + 0.75 * 148, 1e-6);
    ShowRig four;
    ASSERT_TRUE(four.start(R"({"events": [{"do": "emit", "circle": [0.5, 0.5, 0.25, 0.25], "t1": 5, "glow": 10}]})"));
    four.run(0.5);
    EXPECT_TRUE(four.show->particles().empty()) << "a circle of four numbers is no position";

    // A line from the left edge at t0 = 1 to the right edge at t1 = 3, and kept there by the envelope.
    ShowRig line;
    ASSERT_TRUE(line.start(R"({"length": 5, "events": [{"do": "emit", "line": [0, 0.5, 1, 0.5], "t0": 1, "t1": 3,
                                                       "env": [0, 0, 4, 4], "rate": 0, "glow": 10}]})"));
    // The place on the line is (t - t0) / (t1 - t0), so t = 2 gives 0.5. At 3.5 the value is held
    // at the right end while the envelope, which lasts until 4, keeps the emitter on. Times must
    // increase, since each run covers the remaining difference.
    for (const auto& [t, x] : {std::pair{1.0, 0.0}, {2.0, 0.5}, {3.0, 1.0}, {3.5, 1.0}}) {
        line.run(t - line.show->clock());
        EXPECT_NEAR(line.show->particles().back().x, 200 + x * 148, 1e-6) << t;
    }

    // Colour cycles: red, gold, red again every half second.
    ShowRig cycle;
    ASSERT_TRUE(cycle.start(R"({"events": [{"do": "emit", "at": [0.5, 0.5], "t1": 2, "rate": 0, "glow": 5,
                                           "colorCycle": [["red"], ["gold"]], "cyclePeriod": 0.5}]})"));
    // Each list holds for one period of 0.5 s, so 0.25 falls in the first slot, 0.75 in the second
    // and 1.25 in the first again.
    for (const auto& [t, colour] : {std::pair{0.25, 0xFF4D4Du}, {0.75, 0xFFC85Au}, {1.25, 0xFF4D4Du}}) {
        cycle.run(t - cycle.show->clock());
        EXPECT_EQ(cycle.show->particles().back().color, colour) << t;
    }

    // Reach: sparks that would overshoot the top are slowed by one factor for the whole show.
    ShowRig reach;
    reach.uniform = 0.999;
    ASSERT_TRUE(reach.start(R"({"events": [{"do": "emit", "at": [0.5, 0.5], "t1": 1, "rate": 100, "reach": 1,
                                           "v": [2000, 4000], "spread": 0, "gravity": 200, "drag": 2}]})"));
    reach.show->step(0.02);
    const double h = reach.show->events()[0].reachNow;
    EXPECT_GT(h, 0);
    EXPECT_LT(h, 1);
    // The emitter sits at y = 174 and may climb 174 - 16 = 158. The factor is set by the fastest
    // spark, 4000, because slower ones then stay below that height too.
    const double y = 100 + 0.5 * 148;
    const double wanted = y - 16;
    EXPECT_NEAR(h * 4000, FxShow::launchSpeed(wanted, 200, 2, 1).speed, 1e-6);
    ShowRig slow;
    ASSERT_TRUE(slow.start(R"({"events": [{"do": "emit", "at": [0.5, 0.5], "t1": 1, "rate": 100, "reach": 1,
                                          "v": [10, 20]}]})"));
    // A top speed of 20 falls far short of the height, so the plain ratio would be above 1 and
    // speed the sparks up; it is held at 1 instead.
    slow.show->step(0.02);
    EXPECT_EQ(slow.show->events()[0].reachNow, 1) << "never above 1";

    // A halo without particles still shows, at its size times the envelope.
    ShowRig halo40;
    ASSERT_TRUE(halo40.start(R"({"events": [{"do": "emit", "at": [0.5, 0.5], "env": [0, 1, 2, 3], "rate": 0,
                                            "glow": 40}]})"));
    // The envelope rises from 0 to 1 s, holds until 2 and falls until 3. At 0.5 s it is 0.5,
    // giving 40 x 0.5 = 20, and at 1.5 s it is full.
    halo40.run(0.5);
    ASSERT_EQ(halo40.show->particles().size(), 1u) << "each halo lives one and a half steps";
    EXPECT_NEAR(halo40.show->particles()[0].size, 20, 1e-6);
    halo40.run(1);
    EXPECT_NEAR(halo40.show->particles()[0].size, 40, 1e-6);
}

TEST(FxShowTest, BurnsHoldsAndThrusts)
{
    // Two paths half a second apart: path 0 burns in 0...1, path 1 in 0.5...1.5.
    ShowRig burn;
    burn.uniform = 0.99;
    ASSERT_TRUE(burn.start(R"({"events": [{"do": "burn", "paths": [[[0, 0], [1, 0]], [[0, 1], [1, 1]]],
                                          "stagger": 0.5, "dur": 1, "rate": 0, "glow": 6,
                                          "pathColors": ["#000000", "red"]}]})"));
    // Moves the show on to the absolute time t and copies out its glows in list order. Calls need
    // increasing times, because the clock cannot go back.
    const auto glowsAt = [&](double t) {
        burn.run(t - burn.show->clock());
        std::vector<FxShow::P> glows;
        for (const FxShow::P& p : burn.show->particles())
            if (p.kind == Kind::glow)
                glows.push_back(p);
        return glows;
    };
    auto g = glowsAt(0.25);
    ASSERT_EQ(g.size(), 2u) << "path 0 alone";
    EXPECT_NEAR(g[0].y, 100, 1e-6);
    EXPECT_EQ(g[0].color, 0xFFC85Au) << "a path colour of 0 burns gold";
    // At 0.75 s both paths burn with two glows each, so indexes 2 and 3 belong to path 1. It began
    // at 0.5 and is a quarter along, at x = 237.
    g = glowsAt(0.75);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_NEAR(g[2].y, 248, 1e-6);
    EXPECT_EQ(g[2].color, 0xFF4D4Du);
    EXPECT_NEAR(g[2].x, 200 + 0.25 * 148, 1.0);
    g = glowsAt(1.25);
    ASSERT_EQ(g.size(), 2u) << "path 1 alone";

    ShowRig zero;
    ASSERT_TRUE(zero.start(R"({"events": [{"do": "burn", "path": [[0, 0], [1, 0]], "dur": 0, "rate": 1000}]})"));
    zero.run(0.5);
    EXPECT_TRUE(zero.show->particles().empty()) << "a path of no duration never burns";

    ShowRig hold;
    ASSERT_TRUE(hold.start(R"({"events": [{"do": "hold", "at": [0.5, 0.5], "r": 30, "env": [0, 1, 2, 3]}]})"));
    hold.run(0.5);
    EXPECT_NEAR(hold.show->particles().back().size, 15, 1e-6);
    hold.run(1);
    EXPECT_NEAR(hold.show->particles().back().size, 30, 1e-6);

    ShowRig thrust;
    ASSERT_TRUE(thrust.start(R"({"events": [{"do": "thrust", "env": [0.5, 0.5, 1, 1], "frac": 1}]})"));
    // The clock lands exactly on 0.5, where the envelope is only about to open, so even the step
    // that reaches it must send no kick.
    thrust.run(0.5, step32);
    EXPECT_TRUE(thrust.kicks.empty()) << "no push while the envelope is 0";
    thrust.uniform = 0.5;
    thrust.show->step(0.05);
    ASSERT_EQ(thrust.kicks.size(), 1u);
    // A draw of 0.5 is the middle of the random range and cancels the sideways shake. The upward
    // push is scaled by the step: 4200 x 0.95 x 0.05 = 199.5.
    EXPECT_DOUBLE_EQ(thrust.kicks[0].vy, -4200 * 0.95 * 0.05);
    EXPECT_DOUBLE_EQ(thrust.kicks[0].vx, 0);
    EXPECT_FALSE(thrust.kicks[0].away);

    // The wobble follows the step, so a second of thrust wobbles alike at 60 and at 240 steps a second.
    const auto wobble = [](int rate) {
        ShowRig rig;
        rig.uniform = 0.9;
        EXPECT_TRUE(rig.start(R"({"events": [{"do": "thrust", "env": [0, 0, 9, 9], "frac": 1}]})"));
        for (int i = 0; i < rate; ++i)
            rig.show->step(1.0 / rate);
        double sum = 0;
        for (const auto& kick : rig.kicks)
            sum += kick.spin;
        return sum;
    };
    EXPECT_NEAR(wobble(60), 0.4 * 0.25 * 60, 1e-9);
    EXPECT_NEAR(wobble(240), wobble(60), 1e-9);
}

TEST(FxShowTest, AbsurdDataStaysQuickAndFinite)
{
    // Each number is finite by itself, but the product of two values of 1e300 overflows to
    // infinity, and infinity minus infinity is NaN. The inputs therefore have to be limited before
    // they are multiplied, and the cases also cover negative rates, counts and drags and an empty
    // colour list.
    const char* absurd[] = {
        R"({"length": 1e300, "room": 1e300, "fuse": [0, 0, 1e300, -1e300, 1e-300],
            "events": [{"do": "emit", "at": [0.5, 0.5], "rate": 1e300, "t1": 1e300, "v": [1e300, -1e300],
                        "drag": -1e300, "gravity": 1e300, "splits": 1, "reach": 1, "glow": 1e300,
                        "smokeRate": 1e300, "circle": [0, 0, 1e300, 1e300, 1e300]},
                       {"do": "ring", "at": [1e300, -1e300], "n": 1e300, "life": [1e300, 1e300]},
                       {"do": "blast", "at": [0, 0], "n": 1e12, "power": 1e300},
                       {"do": "pop", "at": [0, 0], "power": -1e300},
                       {"do": "comet", "at": [0, 0], "height": 1e300, "gravity": -1e300, "drag": -1e300,
                        "burst": "red", "lifeAdd": 1e300},
                       {"do": "burn", "paths": [[[0, 0], [1e300, 1e300]]], "dur": 1e-300, "stagger": -1e300,
                        "rate": 1e300, "smokeRate": 1e300, "glow": 1e300},
                       {"do": "flower", "at": [0, 0], "n": 1e300, "v": 1e300},
                       {"do": "bits", "at": [0, 0], "n": 1e300, "streamers": 1, "cone": 1e300},
                       {"do": "hold", "at": [0, 0], "t1": 1e300, "flicker": 1e300, "r": 1e300},
                       {"do": "thrust", "t1": 1e300, "frac": 1e300, "shake": -1e300},
                       {"do": "char", "at": [0, 0], "r": 1e300},
                       {"do": "emit", "at": [0, 0], "t1": 1e300, "colorCycle": [[], 3], "cyclePeriod": -1,
                        "glow": 5, "rate": 1e300}]})",
        R"({"events": [{"do": "emit", "area": [0, 0, 1, 1], "rate": -1e300, "t1": 5},
                       {"do": "ring", "at": [0, 0], "n": -1e300},
                       {"do": "smoke", "at": [0, 0], "n": 1e300, "spread": 1e300, "rise": -1e300}]})",
    };
    for (const char* json : absurd) {
        ShowRig rig;
        ASSERT_TRUE(rig.start(json));
        EXPECT_LE(rig.show->room(), 6.0);
        const auto began = std::chrono::steady_clock::now();
        int steps = 0;
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        // A show held to thirty seconds needs about 600 steps of 0.05, so 700 leaves a margin and
        // still ends the loop if the show does not stop.
        while (rig.show->active() && steps < 700) {
            rig.show->step(0.05);
            ++steps;
            EXPECT_LE(rig.show->particles().size(), FxShow::maxParticles);
            // Checked after every step, so a bad value is caught where it first appears. One NaN
            // position would pass from a dying particle to whatever it leaves behind.
            for (const FxShow::P& p : rig.show->particles())
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.vx) && std::isfinite(p.vy)
                            && std::isfinite(p.size) && std::isfinite(p.life));
            // Painting happens at steps 1, 51, 101 and so on, which puts the drawing code through
            // the same extreme state without letting it take up most of the measured time.
            if (steps % 50 == 1) {
                QPainter painter(&image);
                rig.show->draw(painter);
            }
        }
        EXPECT_FALSE(rig.show->active()) << "over within thirty seconds of show time";
        // The steady clock is used because a change of the system time cannot disturb it.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_LT(seconds, 20.0) << json;
    }
}

// A spark thrown at 45 degrees: each step first damps both speeds, then adds gravity to the vertical one, then
// moves by the new speed.
TEST(FxShowTest, ParticlesMoveByDragOnBothAxesThenGravity)
{
    ShowRig rig;
    rig.draws = {0.125, 0.5}; // the ring's turn and its jitter: the first spark leaves at 2 pi x 0.125
    ASSERT_TRUE(rig.start(R"({"events": [{"do": "ring", "at": [0.5, 0.5], "n": 1, "v": 100, "life": 10,
                                          "drag": 2, "gravity": 50}]})"));
    const double dt = step32;
    const double E = std::exp(-2 * dt);
    const double v0 = 100 / std::sqrt(2.0);
    const double g = 50 * dt;
    // After steps 1, 2 and 3.
    const double vx[] = {v0 * E, v0 * E * E, v0 * E * E * E};
    const double vy[] = {v0 * E + g, (v0 * E + g) * E + g, ((v0 * E + g) * E + g) * E + g};
    double x = 274, y = 174;
    for (int n = 0; n < 3; ++n) {
        rig.show->step(dt);
        x += vx[n] * dt;
        y += vy[n] * dt;
        ASSERT_EQ(rig.show->particles().size(), 1u);
        const FxShow::P& p = rig.show->particles()[0];
        EXPECT_NEAR(p.vx, vx[n], 1e-9) << n;
        EXPECT_NEAR(p.vy, vy[n], 1e-9) << n;
        EXPECT_NEAR(p.x, x, 1e-9) << n;
        EXPECT_NEAR(p.y, y, 1e-9) << n;
        EXPECT_NEAR(p.age, (n + 1) * dt, 1e-12) << n;
    }
}

// What the step makes: a star's trail spark, a splitting spark's sparklets, and the fuse's sparks and smoke.
TEST(FxShowTest, TrailsSparkletsAndTheFuseMakeTheirRecipes)
{
    struct Want {
        double vx, vy, life, size, drag, grav;
        std::uint32_t color;
    };
    const auto expect = [](const FxShow::P& p, const Want& w, const char* what) {
        EXPECT_EQ(p.kind, Kind::spark) << what;
        EXPECT_NEAR(p.vx, w.vx, 1e-9) << what;
        EXPECT_NEAR(p.vy, w.vy, 1e-9) << what;
        EXPECT_NEAR(p.life, w.life, 1e-9) << what;
        EXPECT_NEAR(p.size, w.size, 1e-9) << what;
        EXPECT_NEAR(p.drag, w.drag, 1e-12) << what;
        EXPECT_NEAR(p.grav, w.grav, 1e-12) << what;
        EXPECT_EQ(p.color, w.color) << what;
        EXPECT_EQ(p.age, 0) << what << ": not advanced in the step that made it";
    };

    // A star rising at 300 sheds at its new place: a tenth of its speed, a random sideways push, 20 down.
    for (const std::uint64_t bit : {0u, 1u}) {
        ShowRig rig;
        rig.bits = bit;
        ASSERT_TRUE(rig.start(R"({"events": [{"do": "comet", "at": [0.5, 0.5], "height": 0, "vy": -300,
                                              "lifeAdd": 10, "r": 4, "color": "red", "gravity": 0, "drag": 0}]})"));
        rig.draws = {0.5, 0.0, 0.9, 0.2}; // the comet's vx, the trail test, the push, the trail's life
        rig.show->step(step32);
        ASSERT_EQ(rig.show->particles().size(), 2u);
        const FxShow::P& star = rig.show->particles()[0];
        const FxShow::P& trail = rig.show->particles()[1];
        EXPECT_NEAR(star.y, 174 - 300 * step32, 1e-9);
        EXPECT_EQ(trail.x, star.x);
        EXPECT_EQ(trail.y, star.y);
        expect(trail, {0.4 * 30, -30 + 20, 0.2 + 0.25 * 0.2, 0.35 * 4, 2, 90, bit ? 0xFF4D4Du : FxShow::white},
               "trail");
    }

    // A spark past half its life splits: it lingers 0.03 s, and its sparklets leave at 40 to 110.
    ShowRig split;
    split.bits = 1;
    ASSERT_TRUE(split.start(R"({"events": [{"do": "emit", "at": [0.5, 0.5], "env": [0, 0, 0.04, 0.05], "rate": 32,
                                            "splits": 1, "life": 0.1, "v": 0, "gravity": 0, "drag": 0,
                                            "width": 2, "colors": ["red"]}]})"));
    split.show->step(step32);
    ASSERT_EQ(split.show->particles().size(), 1u);
    split.draws = {0.25, 0.5, 0.5, 0.0, 0.0, 0.0};
    split.show->step(step32);
    const auto& ps = split.show->particles();
    ASSERT_EQ(ps.size(), 4u) << "the spark and three sparklets";
    EXPECT_NEAR(ps[0].life, 2 * step32 + 0.03, 1e-12);
    expect(ps[1], {0, 75, 0.13, 1.4, 3, 60, 0xFF4D4D}, "sparklet straight down");
    expect(ps[2], {40, 0, 0.08, 1.4, 3, 60, 0xFF4D4D}, "sparklet at the slowest, right");

    // The fuse throws sparks within 120 degrees of straight up and a rising grey puff.
    ShowRig fuse;
    ASSERT_TRUE(fuse.start(R"({"fuse": [0.5, 0, 0.5, 1, 2]})"));
    fuse.draws = {0.9, 0.0, 0.5, 0.5, 0.0, 0.5, 0.5, 0.5, 0.5, 0.1};
    fuse.show->step(step32);
    const auto& made = fuse.show->particles();
    ASSERT_EQ(made.size(), 3u) << "2 of 2.8125 sparks with a draw of 0.9, and one puff";
    const double E = std::exp(-1.5 * step32);
    const double c = std::cos(-210 * std::numbers::pi / 180), s = std::sin(-210 * std::numbers::pi / 180);
    EXPECT_NEAR(made[0].vx, 85 * c * E, 1e-9);
    EXPECT_NEAR(made[0].vy, 85 * s * E + 260 * step32, 1e-9);
    EXPECT_NEAR(made[0].life, 0.22, 1e-12);
    EXPECT_NEAR(made[0].size, 1.2, 1e-12);
    EXPECT_EQ(made[0].color, FxShow::flame[0]);
    EXPECT_NEAR(made[1].vx, 0, 1e-9) << "a middle draw: straight up";
    EXPECT_NEAR(made[1].vy, -85 * E + 260 * step32, 1e-9);
    EXPECT_NEAR(made[1].x, 274, 1e-9);
    EXPECT_NEAR(made[1].y, 100 + 148.0 / 64 + made[1].vy * step32, 1e-9);
    const FxShow::P& puff = made[2];
    EXPECT_EQ(puff.kind, Kind::smoke);
    EXPECT_NEAR(puff.vx, -7.8 * std::exp(-2.5 * step32), 1e-9);
    EXPECT_NEAR(puff.life, 0.9, 1e-12);
    EXPECT_NEAR(puff.size, 5, 1e-12);
    EXPECT_NEAR(puff.grav, -22, 1e-12);
    EXPECT_EQ(puff.color, FxShow::smokeGrey);
}

// One-shot bursts as they are made (a step of a nanosecond leaves them as made).
TEST(FxShowTest, BurstRecipes)
{
    const auto burst = [](const char* event) {
        auto rig = std::make_unique<ShowRig>();
        const QString json = QStringLiteral(R"({"events": [%1]})").arg(QLatin1String(event));
        EXPECT_TRUE(rig->show->start(ShowRig::json(json.toUtf8().constData())));
        rig->show->step(1e-9);
        return rig;
    };
    const auto near = [](const FxShow::P& p, double vx, double vy, double life, double size, double drag, double grav) {
        return std::abs(p.vx - vx) < 1e-4 && std::abs(p.vy - vy) < 1e-4 && std::abs(p.life - life) < 1e-9
               && std::abs(p.size - size) < 1e-9 && std::abs(p.drag - drag) < 1e-12 && std::abs(p.grav - grav) < 1e-12;
    };

    // Pop: paper bits thrown at 60 to 200 and lifted by 40; sparks at 140 to 280.
    auto pop = burst(R"({"do": "pop", "at": [0.5, 0.5]})");
    EXPECT_EQ(pop->count(Kind::bit), 9u);
    EXPECT_EQ(pop->count(Kind::spark), 14u);
    EXPECT_EQ(pop->count(Kind::smoke), 2u);
    for (const FxShow::P& p : pop->show->particles()) {
        if (p.kind == Kind::bit) {
            EXPECT_TRUE(near(p, -130, -40, 1.7, 5.5, 3.2, 110)) << p.vx << " " << p.vy;
        }
        if (p.kind == Kind::bit) {
            EXPECT_EQ(p.color, FxShow::paper[0]);
        }
        if (p.kind == Kind::spark) {
            EXPECT_NEAR(std::hypot(p.vx, p.vy), 210, 1e-4);
            EXPECT_TRUE(near(p, p.vx, p.vy, 0.3, 1.3, 3, 200));
        }
        if (p.kind == Kind::smoke) {
            EXPECT_TRUE(near(p, -16.25, 0, 1.3, 12, 2.5, -22));
        }
    }

    // Flower: every star at the low end of "v", a fifth of its slot turned.
    auto flower = burst(R"({"do": "flower", "at": [0.5, 0.5], "n": 4, "v": [100, 300], "color": "red"})");
    ASSERT_EQ(flower->show->particles().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const double a = 2 * std::numbers::pi * (i + 0.2) / 4;
        const FxShow::P& p = flower->show->particles()[i];
        EXPECT_TRUE(near(p, 100 * std::cos(a), 100 * std::sin(a), 2.0, 2.5, 1.2, 60)) << i;
        EXPECT_EQ(p.kind, Kind::star);
        EXPECT_EQ(p.color, 0xFF4D4Du);
        EXPECT_EQ(p.extra, 0u);
    }

    // Smoke: "spread" sets the speed, "rise" lifts it; grey without colours.
    auto smoke = burst(R"({"do": "smoke", "at": [0.5, 0.5], "n": 3, "spread": 40, "life": 2, "r": 8, "rise": 30})");
    ASSERT_EQ(smoke->count(Kind::smoke), 3u);
    for (const FxShow::P& p : smoke->show->particles()) {
        EXPECT_TRUE(near(p, -26, 0, 2, 8, 2.5, -30));
        EXPECT_EQ(p.color, FxShow::smokeGrey);
    }
    auto standard = burst(R"({"do": "smoke", "at": [0.5, 0.5], "n": 1, "colors": ["red"]})");
    ASSERT_EQ(standard->show->particles().size(), 1u);
    EXPECT_TRUE(near(standard->show->particles()[0], -13, 0, 0.5, 10, 2.5, -25)) << "spread 20, rise 25";
    EXPECT_EQ(standard->show->particles()[0].color, 0xFF4D4Du);

    // Bits: every sixth a streamer 2.2 times as long; without a cone they are lifted by 40.
    auto bits = burst(R"({"do": "bits", "at": [0.5, 0.5], "n": 13, "streamers": true, "v": 50})");
    ASSERT_EQ(bits->show->particles().size(), 13u);
    for (std::size_t i = 0; i < 13; ++i) {
        const FxShow::P& p = bits->show->particles()[i];
        EXPECT_NEAR(p.size, 5 * (i % 6 == 0 ? 2.2 : 1), 1e-9) << i;
        EXPECT_NEAR(p.vy, -40, 1e-4) << i;
        EXPECT_NEAR(p.vx, -50, 1e-4) << i;
        EXPECT_NEAR(p.grav, 200, 1e-12) << i;
    }
    auto cone = burst(R"({"do": "bits", "at": [0.5, 0.5], "n": 1, "cone": 30, "v": 50})");
    EXPECT_NEAR(cone->show->particles()[0].vy, -50, 1e-4) << "a cone around straight up, no lift";

    // Ring: speed and life from the middle of their ranges; glow puffs three times the spark width.
    auto ring = burst(R"({"do": "ring", "at": [0.5, 0.5], "n": 2, "v": [100, 200], "life": [1, 3], "width": 2,
                          "gravity": 50, "drag": 1, "kind": "glow"})");
    ASSERT_EQ(ring->count(Kind::glow), 2u);
    for (const FxShow::P& p : ring->show->particles()) {
        EXPECT_NEAR(std::hypot(p.vx, p.vy), 150, 1e-4);
        EXPECT_TRUE(near(p, p.vx, p.vy, 2, 6, 1, 50));
        EXPECT_EQ(p.color, FxShow::flame[1]);
    }

    // Blast of power 2: flashes of 300 and 210, sparks at 480 to 1000, fourteen big puffs.
    auto blast = burst(R"({"do": "blast", "at": [0.5, 0.5], "power": 2, "n": 3})");
    const auto& bp = blast->show->particles();
    ASSERT_EQ(bp.size(), 2u + 3u + 14u);
    EXPECT_TRUE(near(bp[0], 0, 0, 0.35, 300, 0, 0));
    EXPECT_EQ(bp[0].color, FxShow::white);
    EXPECT_TRUE(near(bp[1], 0, 0, 0.4, 210, 0, 0));
    EXPECT_EQ(bp[1].color, 0xFF9A3Cu);
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_NEAR(std::hypot(bp[i].vx, bp[i].vy), 740, 1e-3) << i;
        EXPECT_TRUE(near(bp[i], bp[i].vx, bp[i].vy, 0.75, 1.8, 4, 260)) << i;
        EXPECT_EQ(bp[i].color, 0xFFF4DCu) << i;
    }
    for (std::size_t i = 5; i < bp.size(); ++i)
        EXPECT_TRUE(near(bp[i], -91, 0, 2.2, 44, 2.5, -18)) << i;

    // A star that bursts: a flash of its colour, 34 sparks, mostly of its colour, and the sound.
    for (const std::uint64_t bits : {std::uint64_t(0), ~std::uint64_t(0)}) {
        ShowRig rig;
        rig.bits = bits;
        ASSERT_TRUE(rig.start(R"({"events": [{"do": "comet", "at": [0.5, 0.5], "height": 0, "burst": "red"}]})"));
        rig.show->step(1e-9);
        const auto& made = rig.show->particles();
        ASSERT_EQ(made.size(), 35u);
        EXPECT_TRUE(near(made[0], 0, 0, 0.2, 34, 0, 0));
        EXPECT_EQ(made[0].color, 0xFF4D4Du);
        for (std::size_t i = 1; i < 35; ++i) {
            EXPECT_NEAR(std::hypot(made[i].vx, made[i].vy), 160, 1e-6) << i;
            EXPECT_TRUE(near(made[i], made[i].vx, made[i].vy, 1.1, 1.7, 1.4, 110)) << i;
            EXPECT_EQ(made[i].color, bits ? FxShow::white : 0xFF4D4Du) << i;
        }
        EXPECT_TRUE(rig.library.lookups.contains("burst"));
    }
}

// The sustained emitters: where they emit from, in which direction, and their glows, smoke and push.
TEST(FxShowTest, EmitterPositionsDirectionsGlowsAndShake)
{
    const auto first = [](ShowRig& rig, Kind kind) {
        for (const FxShow::P& p : rig.show->particles())
            if (p.kind == kind)
                return p;
        ADD_FAILURE() << "none of that kind";
        return FxShow::P{};
    };

    // A circle emits along its tangent: at phase q the direction is q + 90 degrees.
    ShowRig round;
    ASSERT_TRUE(round.start(R"({"events": [{"do": "emit", "circle": [0.5, 0.5, 0.25, 0.25, 1], "t1": 5, "rate": 32,
                                           "v": 100, "spread": 0, "gravity": 0, "drag": 0}]})"));
    round.show->step(step32);
    const double q = 2 * std::numbers::pi * step32;
    const FxShow::P spark = first(round, Kind::spark);
    EXPECT_NEAR(spark.vx, -100 * std::sin(q), 1e-9);
    EXPECT_NEAR(spark.vy, 100 * std::cos(q), 1e-9);
    EXPECT_NEAR(spark.x, 200 + (0.5 + 0.25 * std::cos(q)) * 148 + spark.vx * step32, 1e-9);
    EXPECT_NEAR(spark.y, 100 + (0.5 + 0.25 * std::sin(q)) * 148 + spark.vy * step32, 1e-9);

    struct Case {
        const char* where;
        std::deque<double> draws;
        double x, y; // art fractions
    };
    const Case cases[] = {
        {R"("area": [0, 0, 1, 0.5])", {0.25, 0.75}, 0.25, 0.375},
        {R"("line": [0, 0.5, 1, 0.5], "t0": 0, "t1": 1)", {}, step32, 0.5},
        {R"("at": [0.2, 0.7], "offset": [50, 50])", {}, 0.2, 0.7},
    };
    for (const Case& c : cases) {
        ShowRig rig;
        const QString json =
            QStringLiteral(R"({"events": [{"do": "emit", %1, "env": [0, 0, 1, 1], "rate": 0, "glow": 10}]})")
                .arg(QLatin1String(c.where));
        ASSERT_TRUE(rig.show->start(ShowRig::json(json.toUtf8().constData())));
        rig.draws = c.draws;
        rig.show->step(step32);
        const FxShow::P halo = first(rig, Kind::glow);
        EXPECT_NEAR(halo.x, 200 + c.x * 148, 1e-9) << c.where;
        EXPECT_NEAR(halo.y, 100 + c.y * 148, 1e-9) << c.where;
    }

    // The emitter's smoke: its own life, size and rise.
    ShowRig smoky;
    ASSERT_TRUE(smoky.start(R"({"events": [{"do": "emit", "at": [0.5, 0.5], "t1": 1, "rate": 0, "smokeRate": 32,
                                           "smokeLife": 3, "smokeR": 7, "smokeRise": 11}]})"));
    smoky.show->step(step32);
    const FxShow::P puff = first(smoky, Kind::smoke);
    EXPECT_NEAR(puff.life, 3, 1e-12);
    EXPECT_NEAR(puff.size, 7, 1e-12);
    EXPECT_NEAR(puff.grav, -11, 1e-12);

    // A burn's glow flickers by 3 sin(40 t + path) around its size; its core is 0.4 of it.
    ShowRig burn;
    ASSERT_TRUE(burn.start(R"({"events": [{"do": "burn", "paths": [[[0, 0], [1, 0]], [[0, 1], [1, 1]]], "dur": 1,
                                          "rate": 0, "glow": 10}]})"));
    burn.show->step(step32);
    ASSERT_EQ(burn.show->particles().size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(burn.show->particles()[2 * i].size, 10 + 3 * std::sin(40 * step32 + i), 1e-9) << i;
        EXPECT_NEAR(burn.show->particles()[2 * i + 1].size, 4, 1e-12) << i;
        EXPECT_EQ(burn.show->particles()[2 * i + 1].color, FxShow::white);
    }

    // A hold flickers by sin(17 t) sin(31 t) times its depth.
    ShowRig hold;
    ASSERT_TRUE(hold.start(R"({"events": [{"do": "hold", "at": [0.5, 0.5], "r": 30, "env": [0, 0, 2, 2],
                                          "flicker": 0.5}]})"));
    hold.show->step(0.05);
    EXPECT_NEAR(hold.show->particles().back().size, (1 + std::sin(17 * 0.05) * std::sin(31 * 0.05) * 0.5) * 30, 1e-9);

    // A thrust shakes sideways by (r - 0.5) x shake x 100 per second.
    ShowRig thrust;
    ASSERT_TRUE(thrust.start(R"({"events": [{"do": "thrust", "env": [0, 0, 1, 1], "shake": 10}]})"));
    thrust.draws = {0.5, 0.9, 0.1};
    thrust.show->step(step32);
    ASSERT_EQ(thrust.kicks.size(), 1u);
    EXPECT_NEAR(thrust.kicks[0].vx, 0.4 * 10 * 100 * step32, 1e-12);
    EXPECT_NEAR(thrust.kicks[0].vy, -4200 * 0.88 * 0.95 * step32, 1e-12);
    EXPECT_NEAR(thrust.kicks[0].spin, -0.4 * 0.25 * 60 * step32, 1e-12);
}
