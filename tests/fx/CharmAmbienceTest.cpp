#include "fx/CharmAmbience.hpp"
#include "fx/Puff.hpp"

#include "AmbienceTestHost.hpp"
#include "RecordingSink.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

using namespace velmora;
using velmora::testing::AmbienceTestHost;
using velmora::testing::json;
using velmora::testing::RecordingSink;
using velmora::testing::testArt;

namespace {

// Holds one ambience and its fake host for each test. The ambience lives through the whole test,
// so state such as steam or a running ritual can carry from one part of a test into the next.
class CharmAmbienceTest : public ::testing::Test {
protected:
    // Loads a new description into the same ambience rather than building a new one; the fake's
    // clock, body and recorded sounds stay as the test left them.
    CharmAmbience& with(const char* description)
    {
        ambience.setCharm(json(description));
        return ambience;
    }
    // Records one drawing at the fake's present time without stepping, so a test must set the
    // clock and step first. With onArt the pass that blends with the art's pixels is recorded,
    // otherwise the pass drawn over it. Both use an art rectangle 148 points wide centred on the
    // origin, at full opacity.
    RecordingSink drawn(bool onArt = false)
    {
        RecordingSink sink;
        if (onArt)
            ambience.drawOnArt(sink, testArt, 1);
        else
            ambience.draw(sink, testArt, 1);
        EXPECT_FALSE(sink.unbalanced);
        EXPECT_EQ(sink.depth, 0) << "every save is restored";
        return sink;
    }

    // Must be declared before the ambience: members are built in order and destroyed in reverse,
    // and the host's callbacks point into this object.
    AmbienceTestHost fake;
    CharmAmbience ambience{fake.host()};
};

// Parses a description without loading it into an ambience; an empty result means that the whole
// description was rejected.
std::optional<CharmAmbience::Spec> spec(const char* text)
{
    return CharmAmbience::Spec::read(json(text));
}

} // namespace

// MARK: description

TEST_F(CharmAmbienceTest, ShortGridRowsDropTheWholeDescription)
{
    struct Case {
        const char* json;
        bool kept;
    };
    // The rows need at least three numbers for a flame, four for a glow and two for incense. One
    // short row rejects everything, so the first case loses its valid flame and its snow as well.
    const Case cases[] = {
        {R"({"flames":[[0.5,0.3,0.2],[0.6,0.3]],"snow":{}})", false},
        {R"({"flames":[[0.5,0.3,0.2],[0.6,0.3,0.1]]})", true},
        {R"({"glows":[[0.5,0.5,0.2]]})", false},
        {R"({"glows":[[0.5,0.5,0.2,1]]})", true},
        {R"({"incense":[[0.5]]})", false},
        {R"({"incense":[[0.5,0.2]],"flames":[3]})", false}, // a row that is no array is an empty row
        {R"({"incense":[[0.5,0.2]]})", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spec(c.json).has_value(), c.kept) << c.json;
    EXPECT_FALSE(CharmAmbience::Spec::read(std::nullopt));
}

TEST_F(CharmAmbienceTest, ShortListsDropOnlyTheirElement)
{
    // Each list here is one number short, or for steam, which needs five, holds four. Unlike the
    // grids above, a short list costs only its own element, so the incense and the snow survive.
    const auto s = spec(R"({"steam":[0.5,0.2,0.1,1],"drip":[0.5,0.5],"sand":[0.5,0.3],"beam":[0.5],
                            "burner":[0.5],"incense":[[0.4,0.2]],"bubbles":5,"snow":{}})");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->steam);
    EXPECT_FALSE(s->drip);
    EXPECT_FALSE(s->sand);
    EXPECT_FALSE(s->beam);
    EXPECT_FALSE(s->burner);
    EXPECT_FALSE(s->bubbles) << "an element that is no object is absent";
    EXPECT_EQ(s->incense.size(), 1);
    EXPECT_TRUE(s->snow);
    const auto full = spec(R"({"steam":[0.5,0.2,0.1,1,0.8],"drip":[0.5,0.5,0.9],"sand":[0.5,0.3,0.7],
                               "beam":[0.5,0.2],"burner":[0.5,0.9]})");
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->steam && full->drip && full->sand && full->beam && full->burner);
}

TEST_F(CharmAmbienceTest, FlameColoursGlowKeysRitualAndBooleans)
{
    struct Case {
        const char* json;
        std::array<std::uint32_t, 3> flameColors;
        std::optional<QString> ritual;
        bool pulse;
        std::uint32_t glowColor;
    };
    const std::array<std::uint32_t, 3> defaults{0xFFCD5A, 0xFF8728, 0xFFFAE4};
    const Case cases[] = {
        {R"({"flameColors":["#102030"]})", {0x102030, 0xFF8728, 0xFFFAE4}, std::nullopt, false, 0xFFD696},
        {R"({"flameColors":["red","gold","blue","pink","teal"]})",
         {0xFF4D4D, 0xFFC85A, 0x72A8FF},
         std::nullopt,
         false,
         0xFFD696},
        {R"({"flameColors":[]})", defaults, std::nullopt, false, 0xFFD696},
        {R"({"tap":"blow","rev":{"engine":"v8"}})", defaults, QStringLiteral("rev"), false, 0xFFD696},
        {R"({"tap":"blow","rev":3})", defaults, QStringLiteral("blow"), false, 0xFFD696},
        {R"({"tap":3})", defaults, std::nullopt, false, 0xFFD696},
        {R"({"glowPulse":true,"glowColor":"#FF0000"})", defaults, std::nullopt, true, 0xFF0000},
        {R"({"glowPulse":1})", defaults, std::nullopt, true, 0xFFD696},
        {R"({"glowPulse":0})", defaults, std::nullopt, false, 0xFFD696},
        {R"({"glowPulse":"yes","glowColor":"#12345"})", defaults, std::nullopt, false, 0xFFD696},
    };
    for (const Case& c : cases) {
        const auto s = spec(c.json);
        ASSERT_TRUE(s) << c.json;
        EXPECT_EQ(s->flameColors, c.flameColors) << c.json;
        EXPECT_EQ(s->ritual, c.ritual) << c.json;
        EXPECT_EQ(s->glowPulse, c.pulse) << c.json;
        EXPECT_EQ(s->glowColor, c.glowColor) << c.json;
    }
    // Only show keys: a valid Spec with nothing in it, no ritual and no frames.
    with(R"({"show":{"events":[]},"push":1})");
    ASSERT_TRUE(ambience.spec());
    EXPECT_FALSE(ambience.spec()->ritual);
    EXPECT_FALSE(ambience.animates());
    EXPECT_FALSE(ambience.ritual());
}

// MARK: rituals

TEST_F(CharmAmbienceTest, BlowSwallowsTheSecondClickAndRelights)
{
    with(R"({"flames":[[0.5,0.55,0.14],[0.3,0.55,0.1]],"tap":"blow"})");
    const double start = fake.now;
    EXPECT_EQ(ambience.out(0), 0);
    EXPECT_FALSE(ambience.drawsOnArt());
    ASSERT_TRUE(ambience.ritual());
    ASSERT_EQ(fake.sounds.size(), 1u);
    EXPECT_EQ(fake.sounds[0], std::make_tuple(QStringLiteral("whoosh"), 0.35, 1.6));

    struct Point {
        double s, out;
    };
    const Point timeline[] = {{0.0, 0}, {0.1, 0.1 / 0.15}, {0.15, 1}, {2.9, 1},
                              {3.0, 1}, {3.175, 0.5},      {3.35, 0}, {4.1, 0}};
    for (const Point& p : timeline) {
        fake.now = start + p.s;
        EXPECT_NEAR(ambience.out(0), p.out, 1e-9) << p.s;
        EXPECT_NEAR(ambience.out(1), p.out, 1e-9) << p.s;
        EXPECT_EQ(ambience.drawsOnArt(), p.out > 0) << p.s;
    }
    fake.now = start + 1;
    EXPECT_TRUE(ambience.ritual()) << "a second double-click is taken";
    EXPECT_EQ(fake.sounds.size(), 1u) << "and changes nothing";
    EXPECT_NEAR(ambience.ritualSeconds(), 1, 1e-9);
    fake.now = start + 4.25;
    EXPECT_EQ(ambience.ritualSeconds(), -1) << "4.2 s long";
    EXPECT_EQ(ambience.out(0), 0);
    EXPECT_TRUE(ambience.ritual());
    EXPECT_EQ(fake.sounds.size(), 2u) << "a new ritual once the old one ended";
}

TEST_F(CharmAmbienceTest, MenorahRelightsTheMiddleFirstAndEveryFlameWithinItsRitual)
{
    // Builds a row of n flames, 0.05 of the art's width apart, with a comma before each row but
    // the first.
    auto flames = [](int n) {
        QString rows;
        for (int i = 0; i < n; ++i)
            rows += QStringLiteral("%1[%2,0.3,0.1]").arg(i ? "," : "").arg(0.1 + 0.05 * i);
        return QStringLiteral(R"({"tap":"menorah","flames":[%1]})").arg(rows).toUtf8();
    };
    struct Case {
        int n;
        std::vector<double> relight;
    };
    // The flame at index n / 2 relights first, at 2.0 s. The others follow in index order from 2.7
    // s, 0.38 s apart, with the middle one skipped in the count. Flame 5 is thus fourth after
    // flame 0: 2.7 + 4 * 0.38 = 4.22.
    const Case cases[] = {
        {8, {2.7, 3.08, 3.46, 3.84, 2.0, 4.22, 4.6, 4.98}},
        {9, {2.7, 3.08, 3.46, 3.84, 2.0, 4.22, 4.6, 4.98, 5.36}},
    };
    for (const Case& c : cases) {
        with(flames(c.n).constData());
        for (int i = 0; i < c.n; ++i)
            EXPECT_NEAR(ambience.relightAt(i), c.relight[size_t(i)], 1e-9) << c.n << " flames, flame " << i;
    }
    // A long row is spaced closer, so that the last flame is fully lit again before the 6.2 s end.
    for (int n : {11, 12, 30}) {
        // At the usual spacing the last of 11 flames would start at 2.7 + 9 * 0.38 = 6.12 s and be
        // fully lit at 6.47 s, after the ritual's end. Eleven is the first count that needs the
        // closer spacing, as ten flames are done at 6.09 s.
        with(flames(n).constData());
        const double start = fake.now;
        ASSERT_TRUE(ambience.ritual());
        for (int i = 0; i < n; ++i) {
            EXPECT_LE(ambience.relightAt(i) + 0.35, 6.2 + 1e-9) << n << " flames, flame " << i;
            // Relighting takes 0.35 s, so 0.01 s later the flame must be exactly whole, with no
            // remainder from rounding.
            fake.now = start + ambience.relightAt(i) + 0.36;
            EXPECT_EQ(ambience.out(i), 0) << n << " flames, flame " << i;
            fake.now = start;
        }
        // Going past 6.2 s ends this ritual, so none is running when the next count loads its
        // flames and starts its own.
        fake.now = start + 6.3;
        EXPECT_EQ(ambience.ritualSeconds(), -1);
    }
}

TEST_F(CharmAmbienceTest, BurnerRampsAndKicksGurgleAndUnknownNamesTimeTheRitual)
{
    with(R"({"burner":[0.5,0.9],"tap":"burner"})");
    EXPECT_FALSE(ambience.animates()) << "a burner alone animates only during its ritual";
    const double start = fake.now;
    ASSERT_TRUE(ambience.ritual());
    ASSERT_EQ(fake.kicks.size(), 1u);
    EXPECT_EQ(fake.kicks[0], std::make_tuple(0.0, -260.0, 0.0));
    EXPECT_EQ(fake.sounds.back(), std::make_tuple(QStringLiteral("hiss"), 0.8, 0.8));
    const std::pair<double, double> ramp[] = {{0.05, 0.5}, {0.1, 1},      {1.0, 1}, {1.4, 1},
                                              {1.6, 0.5},  {1.75, 0.125}, {1.9, 0}};
    for (const auto& [s, b] : ramp) {
        fake.now = start + s;
        EXPECT_NEAR(ambience.burning(), b, 1e-9) << s;
        EXPECT_EQ(ambience.animates(), s <= 1.8) << s;
        EXPECT_EQ(ambience.drawsOnArt(), b > 0) << s;
    }

    with(R"({"steam":[0.5,0.2,0.1,1,0.8],"tap":"gurgle"})");
    ASSERT_TRUE(ambience.ritual());
    EXPECT_EQ(fake.sounds.back(), std::make_tuple(QStringLiteral("hiss"), 0.45, 1.3));

    // A name no row lists, and "rev" without a vehicle: no sound, no kick, 1.8 s during which clicks are taken.
    for (const char* text : {R"({"tap":"spin"})", R"({"tap":"rev"})"}) {
        with(text);
        fake.sounds.clear();
        fake.kicks.clear();
        const double t0 = fake.now;
        ASSERT_TRUE(ambience.ritual()) << text;
        EXPECT_TRUE(fake.sounds.empty() && fake.kicks.empty()) << text;
        fake.now = t0 + 1.0;
        EXPECT_TRUE(ambience.ritual());
        EXPECT_NEAR(ambience.ritualSeconds(), 1.0, 1e-9) << "blocked, not restarted: " << text;
        EXPECT_TRUE(ambience.animates());
        fake.now = t0 + 1.85;
        EXPECT_EQ(ambience.ritualSeconds(), -1) << text;
        EXPECT_FALSE(ambience.animates()) << text;
        EXPECT_TRUE(ambience.ritual());
        EXPECT_NEAR(ambience.ritualSeconds(), 0, 1e-9) << text;
    }
}

TEST_F(CharmAmbienceTest, ARunningRevSwallowsRituals)
{
    // With a rev object present the click starts the engine and the "blow" tap is passed over,
    // hence the engine sound as the only one recorded.
    with(R"({"tap":"blow","rev":{"engine":"v8","exhaust":[0.1,0.8,180],"lights":[[0.9,0.6]]}})");
    EXPECT_FALSE(ambience.animates()) << "an idle vehicle needs no frames";
    EXPECT_FALSE(ambience.drawsOnArt());
    ASSERT_TRUE(ambience.ritual());
    ASSERT_EQ(fake.sounds.size(), 1u);
    EXPECT_EQ(fake.sounds[0], std::make_tuple(QStringLiteral("engine_v8"), 0.9, 1.0));
    EXPECT_TRUE(ambience.animates());
    EXPECT_TRUE(ambience.drawsOnArt()) << "its lights";
    // The limit on one step keeps a stalled frame from skipping through the rev: 0.5 s passed in
    // counts as 0.05 s.
    ambience.step(0.5, true);
    const double t = ambience.rev().t;
    EXPECT_NEAR(t, 0.05, 1e-12) << "a long frame advances the rev by 0.05 s";
    EXPECT_TRUE(ambience.ritual());
    EXPECT_EQ(fake.sounds.size(), 1u);
    EXPECT_EQ(ambience.rev().t, t) << "not restarted";
    EXPECT_EQ(ambience.ritualSeconds(), -1) << "the rev does not time a tap ritual";
    // These 200 frames make about 3.3 s, enough for the rev to finish but not for its last smoke
    // to fade. The next 200 clear the smoke, and only then may frames stop.
    for (int i = 0; i < 200; ++i)
        ambience.step(1.0 / 60, false);
    EXPECT_FALSE(ambience.rev().running());
    ASSERT_FALSE(ambience.rev().smoke.empty());
    EXPECT_TRUE(ambience.animates()) << "while puffs remain";
    for (int i = 0; i < 200; ++i)
        ambience.step(1.0 / 60, false);
    EXPECT_TRUE(ambience.rev().smoke.empty());
    EXPECT_FALSE(ambience.animates());
}

// MARK: motion

TEST_F(CharmAmbienceTest, SteamBuildsUpAndVanishesAndAZeroStepIsANoOp)
{
    with(R"({"steam":[0.5,0.2,0.1,1,0.8],"snow":{"n":5}})");
    // Six resting steps make 0.6 s and bring the steam to half. Ten more would carry it beyond
    // full, so the exact 1 below shows that it is capped.
    for (int i = 0; i < 6; ++i)
        ambience.step(0.1, true);
    EXPECT_NEAR(ambience.steam(), 0.5, 1e-9);
    for (int i = 0; i < 10; ++i)
        ambience.step(0.1, true);
    EXPECT_EQ(ambience.steam(), 1);
    // Motion clears steam ten times as fast as rest builds it: 0.06 s takes away the half that
    // took 0.6 s to gain.
    ambience.step(0.06, false);
    EXPECT_NEAR(ambience.steam(), 0.5, 1e-9);

    ASSERT_TRUE(ambience.motes());
    // A copy, because the steps below work on the ambience's own list and the comparison needs the
    // values from before.
    const auto motes = *ambience.motes();
    const double steam = ambience.steam();
    // The body is moved first on purpose: dividing this travel by a step of zero seconds would
    // give an infinite speed and throw the motes away.
    fake.body += QPointF(40, 0);
    ambience.step(0, false);
    ambience.step(0, true);
    EXPECT_EQ(ambience.steam(), steam);
    for (size_t i = 0; i < motes.size(); ++i) {
        EXPECT_EQ((*ambience.motes())[i].x, motes[i].x);
        EXPECT_EQ((*ambience.motes())[i].vy, motes[i].vy);
    }
}

TEST_F(CharmAmbienceTest, FlamesLeanUprightAndAgainstTheAcceleration)
{
    with(R"({"flames":[[0.5,0.5,0.1]]})");
    struct Case {
        double angle, lean;
    };
    // At rest the lean is the body's angle negated, which keeps the flame upright on screen, and
    // is held within 0.9 either way. An angle of 1.5 therefore gives -0.9, not -1.5.
    for (const Case& c : std::initializer_list<Case>{{0.3, -0.3}, {-0.5, 0.5}, {1.5, -0.9}, {-2.0, 0.9}, {0, 0}}) {
        fake.angle = c.angle;
        ambience.step(1.0 / 60, true);
        EXPECT_NEAR(ambience.lean(), c.lean, 1e-9) << c.angle;
    }
    // The anchor speeding up to the right: the effective gravity tips right, so the flame leans to +x... its
    // tip trailing behind.
    fake.angle = 0;
    ambience.step(1.0 / 60, false);
    double vx = 0;
    for (int i = 0; i < 10; ++i) {
        // Each frame adds 50 points per second, which at 60 frames a second is a steady 3000
        // points per second squared. The travel added below is that speed times one frame, 50 / 60
        // points at first.
        vx += 50;
        fake.body += QPointF(vx / 60, 0);
        ambience.step(1.0 / 60, false);
    }
    EXPECT_GT(ambience.lean(), 0.1);
    EXPECT_LE(ambience.lean(), 0.9);
    EXPECT_GT(ambience.flutter(), 0);
    EXPECT_LE(ambience.flutter(), 1);
}

TEST_F(CharmAmbienceTest, SwarmCountsAndTheGlobe)
{
    struct Case {
        const char* json;
        size_t motes;
    };
    const Case cases[] = {
        {R"({"snow":{}})", 40},          {R"({"snow":{"n":100}})", 60},
        {R"({"snow":{"n":1e300}})", 60}, {R"({"snow":{"n":-4}})", 0},
        {R"({"snow":{"n":0}})", 0},      {R"({"snow":{"n":7.9}})", 7},
        {R"({"fireflies":{}})", 7},      {R"({"snow":{"n":3},"fireflies":{"n":9}})", 3},
    };
    for (const Case& c : cases) {
        with(c.json);
        EXPECT_FALSE(ambience.motes());
        ambience.step(1.0 / 60, true);
        ASSERT_TRUE(ambience.motes()) << c.json << ": an empty list, not none, so nothing spawns later";
        EXPECT_EQ(ambience.motes()->size(), c.motes) << c.json;
    }
    // Shaken hard, every mote stays inside the globe.
    for (const char* text :
         {R"({"snow":{"c":[0.5,0.6],"rx":0.2,"ry":0.1}})", R"({"fireflies":{"c":[0.5,0.6],"rx":0.2,"ry":0.1}})"}) {
        with(text);
        for (int i = 0; i < 300; ++i) {
            fake.random = std::fmod(0.37 * i, 1.0);
            fake.body += QPointF(i % 20 < 10 ? 30 : -30, i % 7 < 3 ? 20 : -20);
            ambience.step(1.0 / 60, false);
            for (const auto& m : *ambience.motes()) {
                const double r = std::hypot((m.x - 0.5) / 0.2, (m.y - 0.6) / 0.1);
                ASSERT_LE(r, 0.95 + 1e-9) << text << " step " << i;
            }
        }
    }
    // Equal descriptions keep the motes; a changed one respawns the swarm.
    with(R"({"snow":{"n":3}})");
    ambience.step(1.0 / 60, true);
    const double x = (*ambience.motes())[0].x;
    fake.random = 0.9;
    with(R"({"snow":{"n":3}})");
    ASSERT_TRUE(ambience.motes());
    EXPECT_EQ((*ambience.motes())[0].x, x);
    with(R"({"snow":{"n":4}})");
    EXPECT_FALSE(ambience.motes());
}

TEST_F(CharmAmbienceTest, FallingMotesAndTrailKeepTheirCapsAndDebts)
{
    with(R"({"petals":{"rate":1000,"box":[0.2,0.2,0.8]}})");
    fake.random = 0.999;
    for (int i = 0; i < 30; ++i) {
        fake.body += QPointF(i % 2 ? 40 : -40, 0);
        ambience.step(1.0 / 60, false);
        ASSERT_LE(ambience.motes()->size(), CharmAmbience::maxMotes);
        // A rate of 1000 a second owes almost 17 petals a frame, far more than the cap admits.
        // What is owed must not pile up meanwhile, or a burst would follow as soon as there was
        // room.
        ASSERT_LE(ambience.debt(), 1);
    }
    EXPECT_EQ(ambience.motes()->size(), CharmAmbience::maxMotes);
    // A box of three numbers takes the default box [0.3, 0.3, 0.7, 0.5].
    with(R"({"petals":{"box":[0.2,0.2,0.8],"rate":120}})");
    // A value near 1 places the mote by the far corner of its box: x is 0.3 + 0.999 * 0.4, about
    // 0.7. Using the short list's 0.8 as the right edge would put it near 0.8 instead. At 120 a
    // second, one frame is enough to spawn.
    fake.random = 0.999;
    ambience.step(1.0 / 60, true);
    ASSERT_FALSE(ambience.motes()->empty());
    const auto& first = ambience.motes()->front();
    EXPECT_NEAR(first.x, 0.3 + 0.999 * 0.4, 0.002);
    EXPECT_NEAR(first.y, 0.3 + 0.999 * 0.2, 0.002);

    with(R"({"trail":{}})");
    EXPECT_FALSE(ambience.animates()) << "a trail alone animates only while points remain";
    for (int i = 0; i < 30; ++i) {
        // The trail spawns by distance travelled, and 300 points a frame owes more points than the
        // list may hold. This drives both the cap and the limit on the debt.
        fake.body += QPointF(300, 0);
        ambience.step(1.0 / 60, false);
        ASSERT_LE(ambience.trail().size(), CharmAmbience::maxTrail);
        ASSERT_LE(ambience.debt(), 2);
    }
    EXPECT_EQ(ambience.trail().size(), CharmAmbience::maxTrail);
    EXPECT_TRUE(ambience.animates());
    // At rest no travel adds points; what the debt still owed spawns once, and every point lives 0.7 s.
    for (int i = 0; i < 100; ++i)
        ambience.step(1.0 / 60, true);
    EXPECT_TRUE(ambience.trail().empty()) << "points live 0.7 s";
    EXPECT_FALSE(ambience.animates());
}

TEST_F(CharmAmbienceTest, AnimatesTable)
{
    struct Case {
        const char* json;
        bool animates;
    };
    // Elements drawn from the clock or moved by step need frames all the time. A burner needs them
    // only during its ritual and a trail only while points remain, so alone and at rest both are
    // false. The last row is rejected whole for its short flame.
    const Case cases[] = {
        {R"({})", false},
        {R"({"glows":[[0.5,0.5,0.2,1]]})", true},
        {R"({"flames":[[0.5,0.5,0.1]]})", true},
        {R"({"steam":[0.5,0.5,0.1,1,1]})", true},
        {R"({"incense":[[0.5,0.5]]})", true},
        {R"({"drip":[0.5,0.5,0.9]})", true},
        {R"({"sand":[0.5,0.3,0.7]})", true},
        {R"({"beam":[0.5,0.5]})", true},
        {R"({"twinkle":{}})", true},
        {R"({"glints":{}})", true},
        {R"({"rays":{}})", true},
        {R"({"bubbles":{}})", true},
        {R"({"drops":{}})", true},
        {R"({"snow":{}})", true},
        {R"({"fireflies":{}})", true},
        {R"({"petals":{}})", true},
        {R"({"embers":{}})", true},
        {R"({"mist":{}})", true},
        {R"({"mirror":{}})", true},
        {R"({"burner":[0.5,0.9]})", false},
        {R"({"trail":{}})", false},
        {R"({"rev":{},"glows":[[0.5,0.5,0.2,1]]})", false}, // with a vehicle only the rev counts
        {R"({"flames":[[0.5,0.5]]})", false},               // no ambience at all
    };
    for (const Case& c : cases) {
        with(c.json);
        EXPECT_EQ(ambience.animates(), c.animates) << c.json;
    }
    ambience.setCharm(std::nullopt);
    EXPECT_FALSE(ambience.animates());
    EXPECT_FALSE(ambience.drawsOnArt());
    EXPECT_FALSE(ambience.ritual());
}

// MARK: drawing

TEST_F(CharmAmbienceTest, FlamePuffsAtRestAndBlownOut)
{
    with(R"({"flames":[[0.5,0.5,0.2]],"tap":"blow"})");
    // The body is tilted and then stepped once, because the lean that turns the puffs upright is
    // updated in step and not while drawing.
    fake.angle = 0.4;
    ambience.step(1.0 / 60, true);
    RecordingSink one = drawn();
    ASSERT_EQ(one.puffs.size(), 9u) << "halo, six body puffs, core and blue foot";
    EXPECT_EQ(one.puffs.front().rgb, 0xFF9632u);
    EXPECT_EQ(one.puffs[1].rgb, 0xFFCD5Au) << "the body starts at the foot colour";
    EXPECT_EQ(one.puffs[6].rgb, 0xFF8728u) << "and ends at the tip colour";
    EXPECT_EQ(one.puffs[7].rgb, 0xFFFAE4u);
    EXPECT_EQ(one.puffs[8].rgb, 0x78A0FFu);
    for (const auto& p : one.puffs) {
        EXPECT_NEAR(p.turn, -0.4, 1e-9) << "upright on screen";
        EXPECT_EQ(p.offset, QPointF(0, 0)) << "the wick of a 148-point art rectangle centred on the body";
    }

    with(R"({"flames":[[0.2,0.5,0.2],[0.4,0.5,0.2],[0.6,0.5,0.2],[0.8,0.5,0.2]]})");
    RecordingSink four = drawn();
    // With four flames each one is drawn more cheaply: a halo, four body puffs and a core make 6,
    // against 9 for a single flame.
    EXPECT_EQ(four.puffs.size(), 4u * 6u) << "four bodies of four puffs, no feet";
    EXPECT_TRUE(four.of(0x78A0FF).empty());

    with(R"({"flames":[[0.5,0.5,0.2]],"tap":"blow"})");
    RecordingSink lit = drawn();
    ASSERT_TRUE(ambience.ritual());
    // At 0.1 s the flame is 0.1 / 0.15, or two thirds, out. The erasing puffs below have that
    // alpha, and the remaining flame is a third of its height.
    fake.now += 0.1;
    RecordingSink erased = drawn(true);
    const auto out = erased.in(AmbienceBlend::destinationOut);
    ASSERT_EQ(out.size(), 2u);
    for (const auto& p : out)
        EXPECT_NEAR(p.alpha, 0.1 / 0.15, 1e-9);
    // The flame's size of 0.2 is a fraction of the art's 148 points, 29.6, so the first erasing
    // puff reaches 28.12 points.
    EXPECT_NEAR(out[0].radius, 0.95 * 0.2 * 148, 1e-9);
    RecordingSink blown = drawn();
    EXPECT_EQ(blown.of(0xA5A09B).size(), 2u) << "two smoke puffs rise from the wick at 0.1 s";
    EXPECT_EQ(blown.of(0xFF7828).size(), 1u) << "the wick's ember";
    ASSERT_EQ(blown.of(0xFF9632).size(), 1u);
    // The halo's radius is 0.7 Lf: at a third of the height, a third of an unblown flame's halo at that time.
    CharmAmbience unblown(fake.host());
    unblown.setCharm(json(R"({"flames":[[0.5,0.5,0.2]],"tap":"blow"})"));
    RecordingSink whole;
    unblown.draw(whole, testArt, 1);
    ASSERT_EQ(whole.of(0xFF9632).size(), 1u);
    EXPECT_NEAR(blown.of(0xFF9632)[0].radius, whole.of(0xFF9632)[0].radius * (1 - 0.1 / 0.15), 1e-9);
    EXPECT_GT(lit.of(0xFF9632)[0].radius, 0);
    // Together with the 0.1 s already passed this lands on 3.0 s, the moment relighting begins,
    // when the spark is at its brightest.
    fake.now += 3.0 - 0.1;
    RecordingSink spark = drawn();
    ASSERT_EQ(spark.of(0xFFFFFF).size(), 1u) << "the relight spark";
    EXPECT_NEAR(spark.of(0xFFFFFF)[0].alpha, 1, 1e-9);
}

TEST_F(CharmAmbienceTest, OnArtPassesAndStreams)
{
    // Rays with "n": 0 draw only the central glow, behind the art.
    with(R"({"rays":{"n":0}})");
    RecordingSink rays = drawn(true);
    ASSERT_EQ(rays.puffs.size(), 1u);
    EXPECT_EQ(rays.puffs[0].blend, AmbienceBlend::destinationOver);
    EXPECT_NEAR(rays.puffs[0].radius, 1.2 * 0.45 * 148, 1e-9);
    with(R"({"rays":{}})");
    // The central glow is one puff, and each of the 12 default rays adds six, 73 in all. The case
    // after this asks for 1e12 rays and is held to 64.
    EXPECT_EQ(drawn(true).puffs.size(), 1u + 6u * 12u);
    with(R"({"rays":{"n":1e12,"r":1e300}})");
    EXPECT_LE(drawn(true).puffs.size(), 1u + 6u * 64u);

    // Pulsing glows are 1.3 rad apart; both puffs in source atop.
    with(R"({"glows":[[0.5,0.5,0.2,1],[0.5,0.5,0.2,1]],"glowPulse":true,"glowColor":"#FF0000"})");
    // At time zero the first glow's sine is 0, leaving the base of 0.7. The second is 1.3 rad
    // ahead, so its factor is 0.7 + 0.3 * 0.964, about 0.99. Each glow has two puffs, which is why
    // index 2 is the second glow's first.
    fake.now = 0;
    RecordingSink glows = drawn(true);
    ASSERT_EQ(glows.puffs.size(), 4u);
    EXPECT_EQ(glows.in(AmbienceBlend::sourceAtop).size(), 4u);
    EXPECT_EQ(glows.puffs[0].rgb, 0xFF0000u);
    EXPECT_NEAR(glows.puffs[0].alpha, 0.7 * 0.3 * 0.6, 1e-9);
    EXPECT_NEAR(glows.puffs[2].alpha, (0.7 + 0.3 * std::sin(1.3)) * 0.3 * 0.6, 1e-9);
    EXPECT_NEAR(glows.puffs[1].radius, 0.6 * 0.2 * 148, 1e-9);

    // The drip at P = 0.75 falls from its point with r = 0.012 W; at P = 0.88 the splash starts.
    with(R"({"drip":[0.5,0.5,0.9]})");
    // One drip takes 1.3 s, so 0.975 s is the phase 0.975 / 1.3 = 0.75.
    fake.now = 0.975;
    RecordingSink drip = drawn();
    ASSERT_EQ(drip.puffs.size(), 2u);
    EXPECT_NEAR(drip.puffs[0].radius, 1.5 * 0.012 * 148, 1e-9);
    EXPECT_NEAR(drip.puffs[0].centre.y(), 0, 1e-9);
    // The tiny addition puts the clock just past the start of the splash, so rounding cannot leave
    // it in the fall.
    fake.now = 0.88 * 1.3 + 1e-9;
    drip = drawn();
    ASSERT_EQ(drip.puffs.size(), 1u);
    EXPECT_NEAR(drip.puffs[0].radius, 0.01 * 148, 1e-6);
    EXPECT_NEAR(drip.puffs[0].alpha, 0.5, 1e-6);

    // Twinkles of three points and two colours; bubbles without a box draw nothing.
    with(R"({"twinkle":{"points":[[0.1,0.1],[0.2,0.2],[0.3,0.3]],"colors":["red","blue"]}})");
    RecordingSink twinkle = drawn();
    // The cores are picked out by their radius, 0.8 * 0.03 * 148 = 3.552 points. Three points
    // share two colours, so the third begins the list again with red.
    std::vector<std::uint32_t> cores;
    for (const auto& p : twinkle.puffs)
        if (std::abs(p.radius - 0.8 * 0.03 * 148) < 1e-9)
            cores.push_back(p.rgb);
    EXPECT_EQ(cores, (std::vector<std::uint32_t>{0xFF4D4D, 0x72A8FF, 0xFF4D4D}));
    with(R"({"bubbles":{"rate":8}})");
    EXPECT_TRUE(drawn().puffs.empty());

    // Steam: none before it builds up; the gurgle shows it at once, three times as dense.
    with(R"({"steam":[0.5,0.2,0.12,1,0.8],"tap":"gurgle"})");
    fake.now = 500;
    EXPECT_TRUE(drawn().puffs.empty());
    for (int i = 0; i < 20; ++i)
        ambience.step(0.1, true);
    const size_t calm = drawn().puffs.size();
    // The expected count is 2.6 / 0.12, about 21.7. Two puffs of leeway cover those just starting
    // or ending at this moment.
    EXPECT_NEAR(double(calm), 2.6 / 0.12, 2);
    // Moving for 0.2 s clears all the steam, as it vanishes within 0.12 s. The 40 or so puffs
    // counted below therefore come from the gurgle and not from what had built up.
    ambience.step(0.2, false);
    ASSERT_TRUE(ambience.ritual());
    const size_t gurgle = drawn().puffs.size();
    EXPECT_NEAR(double(gurgle), 1.6 / (0.12 / 3), 2);
}

TEST_F(CharmAmbienceTest, AbsurdDataStaysBoundedAndFinite)
{
    // The numbers are all finite doubles, but several overflow to infinity once scaled by the
    // art's size, and the counts and rates would keep a plain loop running almost without end.
    const char* absurd = R"({
        "flames":[[1e300,-1e300,1e300]], "glows":[[1e308,1,1e308,1e308]], "steam":[0.5,0.5,1e9,1e9,1e9],
        "incense":[[1e300,1]], "drip":[0.5,0.5,1e300], "sand":[0.5,-1e300,1e300], "beam":[1e300,0],
        "tap":"gurgle",
        "twinkle":{"points":[[0.5,0.5]],"r":1e300,"speed":1e300},
        "glints":{"points":[[0.5,0.5,1e300]],"every":0},
        "rays":{"n":-1e300,"r":1e300,"speed":1e300},
        "bubbles":{"box":[0,0,1,1],"rate":1e12,"r":1e300},
        "drops":{"box":[0,0,1,1],"n":1e12},
        "snow":{"n":1e12,"rx":0,"ry":0},
        "petals":{"rate":-1e300},
        "mist":{"rx":1e300,"ry":-1e300},
        "mirror":{"r":1e300},
        "trail":{"at":[1e300,1e300]}
    })";
    with(absurd);
    ASSERT_TRUE(ambience.spec());
    fake.now = 1e6;
    // Wall time is measured as well as puffs, since a loop may turn for very long without drawing
    // anything the sink could count.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        fake.body += QPointF(i % 2 ? 500 : -500, 0);
        ambience.step(1.0 / 60, i % 3 == 0);
        fake.now += 1.0 / 60;
        RecordingSink on = drawn(true);
        RecordingSink over = drawn();
        // True in each frame, whether this click starts the gurgle or is swallowed by the one
        // already running. It comes after the drawings, so the first frame is drawn without a
        // ritual.
        ASSERT_TRUE(ambience.ritual());
        EXPECT_FALSE(on.nonFinite);
        EXPECT_FALSE(over.nonFinite);
        EXPECT_LT(over.puffs.size(), 5000u);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_LE(ambience.motes()->size(), CharmAmbience::maxMotes);
    for (const auto& m : *ambience.motes())
        EXPECT_TRUE(std::isfinite(m.x) && std::isfinite(m.y));
    EXPECT_TRUE(std::isfinite(ambience.lean()));
    EXPECT_TRUE(std::isfinite(ambience.mistPhase()));
}

TEST_F(CharmAmbienceTest, MistTurnsSmoothlyWhenItsSpeedChanges)
{
    with(R"({"mist":{},"flames":[[0.5,0.5,0.1]]})");
    ambience.step(1.0 / 60, true);
    double phase = ambience.mistPhase();
    // Fast motion raises the swirl speed up to 2.4 rad/s, slow motion lowers it: each frame turns by speed x dt,
    // never by a jump.
    for (int i = 0; i < 60; ++i) {
        fake.body += QPointF(i < 30 ? 30 : 0, 0);
        ambience.step(1.0 / 60, i >= 30);
        // The turn must lie between 0.4 / 60 and 2.4 / 60 rad, about 0.007 to 0.04. The host's
        // clock stands at 1000 s throughout, so the phase has to grow from the step's own seconds.
        // Multiplying the speed by the uptime would jump by up to 2000 rad when the speed changed
        // by 2.
        const double turn = ambience.mistPhase() - phase;
        EXPECT_GE(turn, 0.4 / 60 - 1e-12) << i;
        EXPECT_LE(turn, 2.4 / 60 + 1e-12) << i;
        phase = ambience.mistPhase();
    }
}

// MARK: motion against hand-worked values

TEST_F(CharmAmbienceTest, TheAnchorsAccelerationIsLowPassedOverSixHundredthsOfASecond)
{
    // One step of 0.1 point then a steady speed: the acceleration jumps by (1 - e^(-dt / 0.06)) of 0.1 / dt^2 and
    // then decays by e^(-dt / 0.06) a step; the flames lean by atan2(acc.x, 4200).
    with(R"({"flames":[[0.5,0.5,0.2]]})");
    constexpr double dt = 0.01;
    const double alpha = 1 - std::exp(-dt / 0.06);
    ambience.step(dt, false);
    for (int n = 2; n <= 5; ++n) {
        fake.body += QPointF(0.1, 0);
        ambience.step(dt, false);
        const double acc = alpha * std::pow(1 - alpha, n - 2) * 0.1 / (dt * dt);
        EXPECT_NEAR(ambience.lean(), std::atan2(acc, 4200), 1e-12) << n;
        EXPECT_NEAR(ambience.flutter(), 10.0 / 900, 1e-12) << n;
    }
}

TEST_F(CharmAmbienceTest, FlutterFollowsTheSpeedAndMotionRaisesTheFallingRate)
{
    // Embers at 4 a second, raised (6 flutter + 1) times: after one step at rest and 100 in motion at 0.01 s.
    struct Case {
        double perStep; // points moved per 0.01 s
        double flutter;
        std::size_t motes;
    };
    for (const Case c : {Case{0, 0, 4}, Case{4.5, 0.5, 16}, Case{9, 1, 28}, Case{18, 1, 28}}) {
        with(R"({"embers":{}})");
        fake.body = {200, 300};
        ambience.step(0.01, false);
        for (int i = 0; i < 100; ++i) {
            fake.body += QPointF(0, c.perStep);
            ambience.step(0.01, false);
        }
        EXPECT_NEAR(ambience.flutter(), c.flutter, 1e-12) << c.perStep;
        ASSERT_TRUE(ambience.motes());
        EXPECT_EQ(ambience.motes()->size(), c.motes) << c.perStep;
        ambience.setCharm(std::nullopt);
    }
}

TEST_F(CharmAmbienceTest, FallingMotesSwayAndPetalsFallNoFasterThanTheirCap)
{
    // A petal starts at 0.03 and gains 0.04 per second up to 0.09; it sways by 0.06 sin(3 age + 10 seed).
    with(R"({"petals":{"rate":20}})");
    constexpr double dt = 0.05;
    for (int n = 1; n <= 40; ++n) {
        ambience.step(dt, true);
        ASSERT_FALSE(ambience.motes()->empty());
        const CharmAmbience::Mote& m = ambience.motes()->front();
        EXPECT_NEAR(m.vy, std::min(0.03 + 0.04 * n * dt, 0.09), 1e-12) << n;
        EXPECT_NEAR(m.age, n * dt, 1e-12);
    }
    const CharmAmbience::Mote first = ambience.motes()->front();
    EXPECT_NEAR(first.life, 3, 1e-12);
    EXPECT_NEAR(first.vx, 0, 1e-12);
    // x = 0.3 + 0.5 x 0.4 plus the sway at each step's new age.
    double x = 0.5;
    for (int n = 1; n <= 40; ++n)
        x += 0.06 * std::sin(3 * n * dt + 10 * 0.5) * dt;
    EXPECT_NEAR(first.x, x, 1e-12);

    // Embers rise at 0.08 + 0.03 and sway half as far.
    with(R"({"embers":{"rate":20}})");
    ambience.step(dt, true);
    ambience.step(dt, true);
    const CharmAmbience::Mote& ember = ambience.motes()->front();
    EXPECT_NEAR(ember.vy, -0.11, 1e-12);
    EXPECT_NEAR(ember.y, 0.5 - 2 * 0.11 * dt, 1e-12);
    EXPECT_NEAR(ember.x, 0.5 + 0.03 * (std::sin(3 * dt + 5) + std::sin(6 * dt + 5)) * dt, 1e-12);
    EXPECT_NEAR(ember.life, 1.6, 1e-12);
}

TEST_F(CharmAmbienceTest, SwarmsMoveWithinTheirRules)
{
    // Fireflies at rest drift by 0.05 sin(1.3 age + 50 seed) and 0.05 cos(1.1 age + 70 seed), ageing as they go.
    with(R"({"fireflies":{}})");
    constexpr double dt = 0.01;
    const double decay = std::exp(-2 * dt);
    double vx = 0, vy = 0, x = 0.5 - std::sqrt(0.5) * 0.2, y = 0.5;
    for (int n = 0; n < 3; ++n) {
        ambience.step(dt, true);
        vx = (vx + 0.05 * std::sin(1.3 * n * dt + 25) * 4 * dt) * decay;
        vy = (vy + 0.05 * std::cos(1.1 * n * dt + 35) * 4 * dt) * decay;
        x += vx * dt;
        y += vy * dt;
    }
    ASSERT_EQ(ambience.motes()->size(), 7u);
    const CharmAmbience::Mote& fly = ambience.motes()->front();
    EXPECT_NEAR(fly.age, 3 * dt, 1e-12);
    EXPECT_NEAR(fly.vx, vx, 1e-12);
    EXPECT_NEAR(fly.vy, vy, 1e-12);
    EXPECT_NEAR(fly.x, x, 1e-12);
    EXPECT_NEAR(fly.y, y, 1e-12);

    // Snow in a charm jerked upwards (a shake at its cap of 3): the flakes fall faster, but no faster than
    // 2 |vx| + 0.04 + 0.1 x 3.
    fake.random = 0.25; // flakes start on the globe's axis, 0.65 of its height below the centre
    with(R"({"snow":{"ry":0.5}})");
    ambience.step(0.1, false);
    fake.body += QPointF(0, -400);
    ambience.step(0.1, false);
    const CharmAmbience::Mote& flake = ambience.motes()->front();
    EXPECT_LT(flake.vx, 0) << "a draw below 0.5 pushes it left";
    EXPECT_NEAR(flake.vy, 2 * std::abs(flake.vx) + 0.04 + 0.3, 1e-12);
    const double settling = 0.06 * 0.1 * std::exp(-1.8 * 0.1); // the first step's, at rest
    EXPECT_NEAR(flake.y, 0.5 + 0.65 * 0.5 + (settling + flake.vy) * 0.1, 1e-12);
    EXPECT_EQ(flake.age, 0) << "flakes do not age";
}

TEST_F(CharmAmbienceTest, TheTrailLeavesAPointEveryTwelvePointsOfTravel)
{
    with(R"({"trail":{"at":[0.5,0.2]}})");
    ambience.step(0.01, false);
    for (int n = 0; n < 10; ++n) {
        fake.body += QPointF(6, 0);
        ambience.step(0.01, false);
    }
    ASSERT_EQ(ambience.trail().size(), 5u) << "60 points of travel";
    const CharmAmbience::TrailPoint& last = ambience.trail().back();
    EXPECT_NEAR(last.x, fake.body.x() + 0.5 * 148, 1e-9) << "a draw of 0.5 leaves it on the point";
    EXPECT_NEAR(last.y, fake.body.y() + 0.2 * 148, 1e-9);
    EXPECT_EQ(last.color, 0xFFDC8Cu);
    EXPECT_NEAR(ambience.trail().front().age, 0.08, 1e-12);
    EXPECT_NEAR(ambience.debt(), 0, 1e-12);
}

// MARK: drawing at a fixed clock

namespace {

constexpr double W = 148; // the test art's width and height
double artX(double x)
{
    return -74 + x * W;
}
double artY(double y)
{
    return -74 + y * W;
}

} // namespace

TEST_F(CharmAmbienceTest, SteamIsEmittedMoreOftenFromAWiderSource)
{
    // Successive puffs are Q / 2.6 apart in their life fraction R, with Q = 0.12 / max(spread / 0.12, 1)^0.6;
    // R shows in the radius (0.075 R + 0.03) W.
    for (const double spread : {0.06, 0.48, 2.0}) {
        const QString description = QStringLiteral(R"({"steam":[0.5,0.5,%1,1,0.8]})").arg(spread);
        ambience.setCharm(json(description.toUtf8().constData()));
        for (int i = 0; i < 20; ++i)
            ambience.step(0.1, true);
        fake.now = 500;
        const RecordingSink sink = drawn();
        ASSERT_GT(sink.puffs.size(), 4u) << spread;
        const auto lifeOf = [](const RecordingSink::Puff& p) { return (p.radius / W - 0.03) / 0.075; };
        const double Q = 0.12 / std::pow(std::max(spread / 0.12, 1.0), 0.6);
        EXPECT_NEAR(lifeOf(sink.puffs[1]) - lifeOf(sink.puffs[2]), Q / 2.6, 1e-9) << spread;
        EXPECT_EQ(sink.puffs[1].rgb, 0xFFFCF6u);
    }
}

TEST_F(CharmAmbienceTest, FireAndSmokeElementsAtAFixedClock)
{
    // Beam at 0.9 t = 1: pairs along a beam of 0.42 W cos 1, then the lamp.
    with(R"({"beam":[0.5,0.5]})");
    fake.now = 1 / 0.9;
    RecordingSink beam = drawn();
    ASSERT_EQ(beam.puffs.size(), 20u) << "the last white puff has faded to nothing";
    const double cs = std::cos(1.0);
    EXPECT_NEAR(beam.puffs[0].centre.x(), 0.42 * W * cs * 0.1, 1e-9);
    EXPECT_NEAR(beam.puffs[0].alpha, 0.92 * 0.6 * cs, 1e-9);
    EXPECT_NEAR(beam.puffs[0].radius, 0.027 * W, 1e-9);
    EXPECT_NEAR(beam.puffs[1].alpha, 0.9 * 0.5 * cs, 1e-9);
    EXPECT_EQ(beam.puffs[1].rgb, 0xFFFFFFu);
    EXPECT_NEAR(beam.puffs[19].alpha, 0.4 + 0.5 * std::pow(std::sin(1.0), 6), 1e-9);

    // Incense: a glowing tip, then smoke that rises 0.42 W over its life.
    with(R"({"incense":[[0.5,0.5]]})");
    fake.now = 10;
    RecordingSink incense = drawn();
    ASSERT_GT(incense.puffs.size(), 10u);
    EXPECT_EQ(incense.puffs[0].rgb, 0xFF6E28u);
    EXPECT_NEAR(incense.puffs[0].alpha, 0.7 + 0.3 * std::sin(23.0), 1e-9);
    for (std::size_t n = 1; n < incense.puffs.size(); ++n) {
        const auto& p = incense.puffs[n];
        const double R = (p.radius / W - 0.008) / 0.03;
        EXPECT_EQ(p.rgb, 0x969CAAu);
        EXPECT_NEAR(p.centre.y(), -0.42 * R * W, 1e-9) << n;
        EXPECT_NEAR(p.centre.x(), (0.03 * std::sin(9 * R) * R + 0.02 * R * std::sin(7.0)) * W, 1e-9) << n;
    }

    // Burner at full strength: a halo, eleven body puffs from pale yellow to orange, a blue foot, a white core.
    with(R"({"burner":[0.5,0.5],"tap":"burner"})");
    fake.now = 100;
    ASSERT_TRUE(ambience.ritual());
    fake.now = 100.5;
    RecordingSink burner = drawn();
    ASSERT_EQ(burner.puffs.size(), 14u);
    const double t = 100.5;
    const double L = 0.2 * W * (1 + 0.15 * std::sin(37 * t) * std::sin(13 * t));
    EXPECT_EQ(burner.puffs[0].rgb, 0xFF9632u);
    EXPECT_NEAR(burner.puffs[0].radius, 0.7 * L, 1e-9);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(burner.puffs[1 + i].rgb, Puff::mix(0xFFF0AA, 0xFF781E, i / 10.0)) << i;
        EXPECT_NEAR(burner.puffs[1 + i].centre.y(), -i / 10.0 * L, 1e-9) << i;
    }
    EXPECT_EQ(burner.puffs[12].rgb, 0x82AAFFu);
    EXPECT_EQ(burner.puffs[13].rgb, 0xFFFAE1u);
    EXPECT_NEAR(burner.puffs[13].centre.y(), -0.18 * L, 1e-9);

    // A flame in a charm that moves at 900 points a second is a quarter longer.
    for (const double speed : {0.0, 9.0}) {
        with(R"({"flames":[[0.5,0.5,0.2]]})");
        fake.now = 3;
        ambience.step(0.01, false);
        fake.body += QPointF(speed, 0);
        ambience.step(0.01, false);
        const double flutter = speed / 9;
        EXPECT_NEAR(ambience.flutter(), flutter, 1e-12);
        const RecordingSink flame = drawn();
        const double f = 0.6 * std::sin(9.1 * 3) + 0.3 * std::sin(17.3 * 3) + 0.15 * std::sin(31.7 * 3);
        const double lf = (1 + 0.25 * flutter) * (1 + 0.12 * f - 1.25 * std::max(std::sin(2.7) - 0.8, 0.0)) * 0.2 * W;
        ASSERT_FALSE(flame.puffs.empty());
        EXPECT_NEAR(flame.puffs[0].radius, 0.7 * lf, 1e-9) << speed;
        ambience.setCharm(std::nullopt);
        fake.body = {200, 300};
    }

    // A blown-out flame smokes 26 puffs at most, 0.07 s apart, each living 1.8 s.
    struct Case {
        double s;
        std::size_t puffs;
    };
    for (const Case c : {Case{1.0, 15}, Case{2.6, 14}, Case{2.0, 22}}) {
        with(R"({"flames":[[0.5,0.5,0.2]],"tap":"blow"})");
        fake.now = 200;
        ASSERT_TRUE(ambience.ritual());
        fake.now = 200 + c.s;
        EXPECT_EQ(drawn().of(0xA5A09B).size(), c.puffs) << c.s;
        ambience.setCharm(std::nullopt);
    }
}

TEST_F(CharmAmbienceTest, ElementRoutinesAtAFixedClock)
{
    // Sand at t = 0.1: the left glint sits on the heap, the middle one 0.006 W higher, the right one is dark.
    with(R"({"sand":[0.5,0.2,0.8]})");
    fake.now = 0.1;
    const auto glints = drawn().of(0xFFFFFF);
    ASSERT_EQ(glints.size(), 2u);
    EXPECT_NEAR(glints[0].centre.x(), -0.035 * W, 1e-9);
    EXPECT_NEAR(glints[0].centre.y(), artY(0.8) + 0.006 * W, 1e-9);
    EXPECT_NEAR(glints[0].alpha, 0.8 * std::sin(0.5), 1e-9);
    EXPECT_NEAR(glints[1].centre.y(), artY(0.8), 1e-9);
    EXPECT_NEAR(glints[1].alpha, 0.8 * std::sin(2.6), 1e-9);

    // Bubbles rise from the bottom of their box; the oldest pops at 2.2 times its size.
    with(R"({"bubbles":{"box":[0.2,0.2,0.8,0.8],"rate":5}})");
    fake.now = 1.1;
    const RecordingSink bubbles = drawn();
    const double R = 0.012 * W;
    const auto sizeOf = [&](int i, double u) { return (0.8 + 0.4 * u) * (0.6 + 0.6 * ambienceHash(i, 5)) * R; };
    const auto xOf = [&](int i, double u) {
        return artX(0.2 + ambienceHash(i, 4) * 0.6) + 0.8 * R * std::sin(9 * u + i);
    };
    const double young = 0.1 / 1.6; // bubble 5, out at 1.0 s
    const auto& last = bubbles.puffs[bubbles.puffs.size() - 2];
    EXPECT_NEAR(last.centre.y(), artY(0.8 - 0.6 * young), 1e-9);
    EXPECT_NEAR(last.centre.x(), xOf(5, young), 1e-9);
    EXPECT_NEAR(last.radius, sizeOf(5, young), 1e-9);
    const double old = 1.5 / 1.6; // bubble -2, out at -0.4 s
    EXPECT_NEAR(bubbles.puffs[0].radius, 2.2 * sizeOf(-2, old), 1e-9);
    EXPECT_NEAR(bubbles.puffs[0].alpha, (1 - (old - 0.93) / 0.07) * 0.5, 1e-9);
    EXPECT_NEAR(bubbles.puffs[0].centre.y(), artY(0.8 - 0.6 * old), 1e-9);

    // A drop takes a new place in each cycle of its period.
    with(R"({"drops":{"box":[0,0,1,1],"n":1}})");
    const double T = 4 + 4 * ambienceHash(0, 9);
    for (const double m : {0.0, 1.0, 2.0}) {
        fake.now = (m + 0.01) * T;
        const auto drop = drawn().of(0xE6F5FF);
        ASSERT_EQ(drop.size(), 1u);
        EXPECT_NEAR(drop[0].centre.x(), artX(ambienceHash(31 * m, 11)), 1e-9) << m;
    }

    // The mirror ball's facing facet takes the colour of its index: at 0.9 t = 2 pi x 0.9 it is facet 1.
    with(R"({"mirror":{}})");
    struct Facet {
        double t;
        std::uint32_t rgb;
    };
    for (const Facet f : {Facet{0, 0xFFFFFF}, Facet{2 * std::numbers::pi, 0xFFD2F0},
                          Facet{4 * std::numbers::pi, 0xC8E6FF}, Facet{6 * std::numbers::pi, 0xFFF0C8}}) {
        fake.now = f.t;
        const RecordingSink ball = drawn();
        const auto facets = ball.of(f.rgb);
        ASSERT_FALSE(facets.empty()) << f.t;
        const auto& facet = facets.back();
        EXPECT_NEAR(facet.radius, 0.12 * 0.35 * W, 1e-9);
        EXPECT_NEAR(facet.alpha, 0.5, 1e-9);
        EXPECT_NEAR(facet.centre.y(), artY(0.55), 1e-9);
        EXPECT_EQ(ball.strokes.size(), 4u) << "one sparkle: the one facet facing the viewer";
    }

    // Glints flash one after another, 1.7 every / N apart.
    with(R"({"glints":{"points":[[0.2,0.2],[0.4,0.4],[0.6,0.6],[0.8,0.8]],"every":2}})");
    for (const double t : {0.2, 1.3, 1.9, 3.0}) {
        fake.now = t;
        const auto stars = drawn().of(0xFFFFFF);
        std::vector<double> want;
        for (int i = 0; i < 4; ++i) {
            const double q = std::fmod(1.7 * 2 * i / 4 + t, 2) / 0.55;
            if (q <= 1 && std::sin(std::numbers::pi * q) > 0)
                want.push_back(0.45 * 0.06 * W * std::sin(std::numbers::pi * q));
        }
        ASSERT_EQ(stars.size(), want.size()) << t;
        for (std::size_t n = 0; n < want.size(); ++n)
            EXPECT_NEAR(stars[n].radius, want[n], 1e-9) << t;
    }
}

TEST_F(CharmAmbienceTest, MotesAndTrailAtAFixedClock)
{
    // Snow is clipped to the globe with a default height of 0.13, or its own "ry".
    for (const auto& [description, ry] : {std::pair{R"({"snow":{}})", 0.13}, {R"({"snow":{"ry":0.3}})", 0.3}}) {
        with(description);
        ambience.step(0.01, true);
        const RecordingSink snow = drawn();
        ASSERT_EQ(snow.clips.size(), 1u);
        EXPECT_NEAR(snow.clips[0].left(), -0.2 * W, 1e-9);
        EXPECT_NEAR(snow.clips[0].top(), -ry * W, 1e-9);
        EXPECT_NEAR(snow.clips[0].width(), 0.4 * W, 1e-9);
        EXPECT_NEAR(snow.clips[0].height(), 2 * ry * W, 1e-9);
        EXPECT_EQ(snow.puffs.size(), 40u);
    }

    // Petals turn and flip: the ellipse's half height is 0.017 W |cos(6 seed + 4 age)| + 0.6.
    with(R"({"petals":{"rate":20}})");
    for (int i = 0; i < 6; ++i)
        ambience.step(0.05, true);
    const RecordingSink petals = drawn();
    ASSERT_EQ(petals.ellipses.size(), ambience.motes()->size());
    for (std::size_t n = 0; n < petals.ellipses.size(); ++n) {
        const CharmAmbience::Mote& m = (*ambience.motes())[n];
        const double e = 0.017 * W * std::abs(std::cos(6 * m.seed + 4 * m.age)) + 0.6;
        EXPECT_NEAR(petals.ellipses[n].first.height(), 2 * e, 1e-9) << n;
        EXPECT_NEAR(petals.ellipses[n].first.width(), 0.06 * W, 1e-9) << n;
        const double fade = std::min(m.age / 0.2, 1.0) * std::min((m.life - m.age) / 0.6, 1.0);
        EXPECT_NEAR(petals.ellipses[n].second.alphaF(), fade * 230 / 255, 1e-4) << n;
    }

    // Embers: a glow and a small pale core.
    with(R"({"embers":{"rate":20}})");
    for (int i = 0; i < 6; ++i)
        ambience.step(0.05, true);
    const RecordingSink embers = drawn();
    const auto cores = embers.of(0xFFF0C8);
    ASSERT_EQ(cores.size(), ambience.motes()->size());
    ASSERT_EQ(embers.of(0xFF9632).size(), cores.size());
    const CharmAmbience::Mote& oldest = ambience.motes()->front();
    const double fade = std::min(oldest.age / 0.2, 1.0);
    EXPECT_NEAR(cores[0].radius, 0.006 * W, 1e-9);
    EXPECT_NEAR(cores[0].alpha, fade, 1e-9);
    EXPECT_NEAR(embers.of(0xFF9632)[0].alpha, 0.9 * fade, 1e-9);
    EXPECT_NEAR(embers.of(0xFF9632)[0].radius, 0.018 * W, 1e-9);

    // Trail points shrink and fade over 0.7 s; every third carries a star glint.
    with(R"({"trail":{"colors":["red"]}})");
    ambience.step(0.01, false);
    for (int n = 0; n < 7; ++n) {
        fake.body += QPointF(12, 0);
        ambience.step(0.01, false);
    }
    ASSERT_EQ(ambience.trail().size(), 7u);
    const RecordingSink trail = drawn();
    EXPECT_EQ(trail.strokes.size(), 4u * 3u) << "stars on points 0, 3 and 6";
    const auto dots = trail.of(0xFF4D4D);
    ASSERT_EQ(dots.size(), 7u);
    const double f = 1 - ambience.trail()[0].age / 0.7;
    EXPECT_NEAR(dots[0].radius, 0.03 * W * f, 1e-9);
    EXPECT_NEAR(dots[0].alpha, 0.6 * f, 1e-9);
    const auto glint = trail.of(0xFFFFFF);
    ASSERT_EQ(glint.size(), 3u);
    EXPECT_NEAR(glint[0].radius, 0.45 * 0.035 * W * f, 1e-9);
}

TEST_F(CharmAmbienceTest, TwinklesMistAndRaysAtAFixedClock)
{
    // Twinkles at t = 0.3: a wave along the points, all together, or each point at its own rate and phase.
    const auto own = [](int i) {
        return 0.5 + 0.5 * std::sin(6.3 * ambienceHash(i, 8) + (2.1 + 2.4 * ambienceHash(i, 7)) * 0.3);
    };
    struct Case {
        const char* mode; // as written in the description
        double b0, b1;
    };
    const Case cases[] = {
        {R"("mode":"chase",)", 0.5 + 0.5 * std::sin(1.2), 0.5 + 0.5 * std::sin(1.2 - 0.9)},
        {R"("mode":"pulse",)", 0.55 + 0.45 * std::sin(0.75), 0.55 + 0.45 * std::sin(0.75)},
        {"", own(0), own(1)},
        {R"("mode":"sparkle",)", own(0), own(1)},
    };
    fake.now = 0.3;
    for (const Case& c : cases) {
        const QString description = QStringLiteral(R"({"twinkle":{%1"points":[[0.2,0.2],[0.4,0.4]],"colors":["red"]}})")
                                        .arg(QLatin1String(c.mode));
        ambience.setCharm(json(description.toUtf8().constData()));
        const RecordingSink sink = drawn();
        ASSERT_EQ(sink.puffs.size(), 6u) << c.mode;
        const double R = 0.03 * W;
        for (int i = 0; i < 2; ++i) {
            const double b = i == 0 ? c.b0 : c.b1;
            const auto* p = &sink.puffs[3 * i];
            EXPECT_NEAR(p[0].alpha, 0.35 * b, 1e-9) << c.mode << i;
            EXPECT_NEAR(p[0].radius, 2.2 * R, 1e-9);
            EXPECT_NEAR(p[1].alpha, 0.4 + 0.6 * b, 1e-9) << c.mode << i;
            EXPECT_NEAR(p[1].radius, 0.8 * R, 1e-9);
            EXPECT_NEAR(p[2].alpha, 0.3 + 0.7 * b, 1e-9) << c.mode << i;
            EXPECT_NEAR(p[2].radius, 0.35 * R, 1e-9);
            EXPECT_EQ(p[2].rgb, 0xFFFFFFu);
            EXPECT_NEAR(p[1].centre.x(), artX(0.2 + 0.2 * i), 1e-9);
        }
    }

    // Mist: nine puffs swirling at their own distances, each breathing with its own phase.
    with(R"({"mist":{}})");
    ambience.step(0.5, true);
    fake.now = 2;
    const double spin = ambience.mistPhase();
    EXPECT_NEAR(spin, 0.4 * 0.5, 1e-12) << "at rest the swirl turns at 0.4 rad/s";
    const RecordingSink mist = drawn();
    const auto puffs = mist.of(0xC8B4FF);
    ASSERT_EQ(puffs.size(), 9u);
    const double RX = 0.25 * W, RY = 0.17 * W;
    for (int i = 0; i < 9; ++i) {
        const double a = 0.7 * i + (0.1 * i + 0.7) * spin;
        const double d = 0.25 + 0.5 * ambienceHash(i, 14);
        EXPECT_NEAR(puffs[i].centre.x(), std::cos(a) * RX * d, 1e-9) << i;
        EXPECT_NEAR(puffs[i].centre.y(), std::sin(0.8 * a) * RY * d, 1e-9) << i;
        EXPECT_NEAR(puffs[i].radius, 0.45 * RY, 1e-9);
        EXPECT_NEAR(puffs[i].alpha, 0.22 + 0.1 * std::sin(i + 3.4), 1e-9) << i;
    }

    // Rays behind the art: six puffs a ray, thinning and fading outwards, the ray's length breathing.
    with(R"({"rays":{"n":2,"color":"red"}})");
    fake.now = 1;
    const RecordingSink rays = drawn(true);
    ASSERT_EQ(rays.puffs.size(), 13u);
    const double R = 0.45 * W;
    for (int k = 0; k < 2; ++k)
        for (int j = 1; j <= 6; ++j) {
            const double u = j / 6.0;
            const double a = std::numbers::pi * k + 0.15;
            const double d = (0.55 + 0.55 * u) * R * (0.8 + 0.2 * std::sin(1.3 + k));
            const auto& p = rays.puffs[6 * k + j - 1];
            EXPECT_EQ(p.rgb, 0xFF4D4Du);
            EXPECT_EQ(p.blend, AmbienceBlend::destinationOver);
            EXPECT_NEAR(p.centre.x(), std::cos(a) * d, 1e-9) << k << j;
            EXPECT_NEAR(p.centre.y(), std::sin(a) * d, 1e-9) << k << j;
            EXPECT_NEAR(p.radius, (0.13 - 0.06 * u) * R, 1e-9);
            EXPECT_NEAR(p.alpha, (1 - 0.8 * u) * 0.5, 1e-9);
        }
    EXPECT_NEAR(rays.puffs[12].alpha, 0.35, 1e-9);
}

TEST_F(CharmAmbienceTest, FlameBodyAndGlowFlickerAtAFixedClock)
{
    // One flame at the moment it ducks (sin 0.9 t = 1): a halo, six body puffs from foot to tip, a core, a blue foot.
    with(R"({"flames":[[0.3,0.5,0.2]],"flameColors":["#FF0000","#0000FF","#00FF00"]})");
    const double t = std::numbers::pi / 2 / 0.9;
    fake.now = t;
    const RecordingSink flame = drawn();
    ASSERT_EQ(flame.puffs.size(), 9u);
    const double f = 0.6 * std::sin(9.1 * t) + 0.3 * std::sin(17.3 * t) + 0.15 * std::sin(31.7 * t);
    const double lf = (1 + 0.12 * f - 1.25 * 0.2) * 0.2 * W;
    const double sway = 0.05 * std::sin(6.3 * t) * lf;
    EXPECT_EQ(flame.puffs[0].rgb, 0xFF9632u);
    EXPECT_NEAR(flame.puffs[0].centre.y(), -0.45 * lf, 1e-9);
    EXPECT_NEAR(flame.puffs[0].alpha, 0.22, 1e-12);
    for (int k = 0; k <= 5; ++k) {
        const double u = k / 5.0;
        const auto& p = flame.puffs[1 + k];
        EXPECT_EQ(p.rgb, Puff::mix(0xFF0000, 0x0000FF, u)) << k;
        EXPECT_NEAR(p.centre.x(), sway * u * u, 1e-9) << k;
        EXPECT_NEAR(p.centre.y(), -(0.72 * u + 0.12) * lf, 1e-9) << k;
        EXPECT_NEAR(p.radius, (0.3 - 0.22 * u) * lf, 1e-9) << k;
        EXPECT_NEAR(p.alpha, 0.85 - 0.4 * u, 1e-12) << k;
        EXPECT_NEAR(p.offset.x(), artX(0.3), 1e-9) << "drawn from the wick";
    }
    EXPECT_EQ(flame.puffs[7].rgb, 0x00FF00u);
    EXPECT_NEAR(flame.puffs[7].radius, 0.14 * lf, 1e-9);
    EXPECT_NEAR(flame.puffs[7].alpha, 0.75 + 0.25 * f, 1e-9);
    EXPECT_EQ(flame.puffs[8].rgb, 0x78A0FFu);
    EXPECT_NEAR(flame.puffs[8].radius, 0.09 * lf, 1e-9);

    // Glows flicker by three quick wobbles and a rare dip: at 1.3 t + i = pi / 2 the dip is at its deepest.
    with(R"({"glows":[[0.5,0.5,0.2,1]],"glowColor":"red"})");
    const double g = std::numbers::pi / 2 / 1.3;
    fake.now = g;
    const RecordingSink glow = drawn(true);
    ASSERT_EQ(glow.puffs.size(), 2u);
    const double flicker =
        0.75 + 0.12 * std::sin(9.1 * g) + 0.05 * std::sin(31.7 * g) + 0.08 * std::sin(17.3 * g) - 0.72 * 0.15;
    EXPECT_NEAR(glow.puffs[0].alpha, 0.6 * flicker * 0.3, 1e-9);
    EXPECT_NEAR(glow.puffs[0].radius, 1.2 * 0.2 * W, 1e-9);
    EXPECT_EQ(glow.puffs[1].rgb, 0xFFF0D2u);
    EXPECT_NEAR(glow.puffs[1].alpha, 0.7 * flicker * 0.3, 1e-9);
}
