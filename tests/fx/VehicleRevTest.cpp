/*
 * Steps a vehicle's rev by hand and checks its clock, its kicks and what it draws. The rev is read
 * from JSON, given a constant in place of random numbers, started, then stepped in small frames
 * until it stops running. Kicks arrive through a callback and drawing goes to a recording sink,
 * where effects are told apart by their colour. Times are in seconds and the art side is 148
 * throughout.
 */
#include "fx/VehicleRev.hpp"

#include "AmbienceTestHost.hpp"
#include "RecordingSink.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using velmora::testing::json;
using velmora::testing::RecordingSink;
using velmora::testing::testArt;

namespace {

// Collects the kicks in the order they are given, so a test can tell the shake from the lift that
// follows it.
struct Kicks {
    std::vector<std::tuple<double, double, double>> all;
    VehicleRev::Kick fn()
    {
        // The callback holds a pointer to this object, so the object must outlive the steps that
        // use it.
        return [this](double vx, double vy, double spin) { all.emplace_back(vx, vy, spin); };
    }
};

// Builds an idle rev; the caller has to start it. With the random source fixed, runs repeat
// exactly.
VehicleRev revOf(const char* rev, double random = 0.5)
{
    VehicleRev r([random] { return random; });
    r.v = VehicleRev::of(json(rev));
    return r;
}

// Backfire flashes over a whole rev, as the start times (to a frame) of each flash's first drawn frame.
std::vector<double> backfires(VehicleRev& rev)
{
    std::vector<double> starts;
    bool flashing = false;
    rev.start();
    while (rev.running()) {
        rev.step(0.01, 148, {});
        // A fresh sink per frame, so a flash drawn in an earlier frame is not counted again.
        RecordingSink sink;
        rev.draw(sink, testArt, 1);
        // This colour marks a backfire flash; smoke and lights are drawn in other colours.
        const bool now = !sink.of(0xFF8C28).empty();
        // Notes just the change from dark to flashing, so a flash lasting several frames counts
        // once.
        if (now && !flashing)
            starts.push_back(rev.t);
        flashing = now;
    }
    return starts;
}

} // namespace

TEST(VehicleRevTest, ReaderAndEngineTable)
{
    EXPECT_FALSE(VehicleRev::of(std::nullopt));
    struct Case {
        const char* json;
        const char* engine;
        bool exhaust;
        int lights;
    };
    // An unknown or non-text engine falls back to small, and an exhaust needs at least its third
    // number. Of the lights [0.1], [0.2, 0.3] and 4, the pair alone is kept, which gives a count
    // of 1.
    const Case cases[] = {
        {R"({})", "small", false, 0},
        {R"({"engine":"V8"})", "small", false, 0},
        {R"({"engine":"truck","exhaust":[0.1,0.8]})", "small", false, 0},
        {R"({"engine":3,"lights":[[0.1],[0.2,0.3],4]})", "small", false, 1},
        {R"({"engine":"diesel","exhaust":[0.1,0.8,180,9],"lights":[[0.9,0.6,1]]})", "diesel", true, 1},
    };
    for (const Case& c : cases) {
        const auto v = VehicleRev::of(json(c.json));
        // Stops here if nothing was read, because the lines below dereference the value.
        ASSERT_TRUE(v) << c.json;
        EXPECT_EQ(v->engine, QString::fromLatin1(c.engine)) << c.json;
        EXPECT_EQ(v->exhaust.has_value(), c.exhaust) << c.json;
        EXPECT_EQ(v->lights.size(), c.lights) << c.json;
    }
    for (const char* engine : {"single", "vtwin", "twin", "i4bike", "v8", "v12", "flat6", "turbo6", "small",
                               "diesel", "luxury", "scooter", "electric"})
        EXPECT_TRUE(VehicleRev::feel(QString::fromLatin1(engine))) << engine;
    EXPECT_EQ(VehicleRev::feel("small")->shake, 400);
    // Matches the four flash times listed for the v8 in the backfire test.
    EXPECT_EQ(VehicleRev::feel("v8")->backfires, 4);
}

TEST(VehicleRevTest, TimelineKicksAndStepClamp)
{
    VehicleRev rev = revOf(R"({"engine":"v8","exhaust":[0.1,0.8,180]})");
    Kicks kicks;
    rev.step(0.1, 148, kicks.fn());
    EXPECT_TRUE(kicks.all.empty()) << "idle: no shake";
    rev.start();
    rev.step(0.2, 148, kicks.fn());
    EXPECT_NEAR(rev.t, 0.05, 1e-12) << "a frame gap of 0.2 s advances only 0.05 s";
    // Zero and negative steps leave the clock where it was.
    rev.step(0, 148, kicks.fn());
    rev.step(-1, 148, kicks.fn());
    EXPECT_NEAR(rev.t, 0.05, 1e-12);
    kicks.all.clear();
    while (rev.t < 0.34)
        rev.step(0.01, 148, kicks.fn());
    EXPECT_EQ(rev.rpm, 0) << "target 0 before 0.35 s";
    kicks.all.clear();
    // Steps from about 0.34 s to 0.36 s, so the 0.35 s mark falls inside this one frame.
    rev.step(0.02, 148, kicks.fn());
    ASSERT_EQ(kicks.all.size(), 2u) << "the shake and the lift at 0.35 s";
    EXPECT_EQ(kicks.all[1], std::make_tuple(0.0, -40.0, 0.9));
    EXPECT_GT(rev.rpm, 0);
    while (rev.t < 0.7)
        rev.step(0.01, 148, kicks.fn());
    // For a target of 1, 0.35 s is 3.5 time constants, and 1 - e^-3.5 is about 0.97, comfortably
    // over 0.9.
    EXPECT_GT(rev.rpm, 0.9) << "up with a time constant of 0.1 s";
    kicks.all.clear();
    // An empty callback is accepted, so these frames run without kicks to record.
    while (rev.t < 1.44)
        rev.step(0.01, 148, {});
    // The second lift, weaker than the first, falls in this frame from about 1.44 s to 1.46 s; the
    // first entry is again the shake.
    rev.step(0.02, 148, kicks.fn());
    ASSERT_EQ(kicks.all.size(), 2u);
    EXPECT_EQ(kicks.all[1], std::make_tuple(0.0, -25.0, 0.5));
    while (rev.running())
        rev.step(0.01, 148, {});
    // The clock rests at -1 when no rev is running.
    EXPECT_EQ(rev.t, -1);
    EXPECT_FALSE(rev.smoke.empty()) << "puffs outlive the rev";
}

TEST(VehicleRevTest, BackfiresSmokeAndLights)
{
    struct Case {
        const char* json;
        std::vector<double> pops;
    };
    // The v8 with a two-number exhaust has no flashes: without the third number the exhaust reads
    // as absent.
    const Case cases[] = {
        {R"({"engine":"v8","exhaust":[0.1,0.8,180]})", {0.8, 0.93, 1.08, 1.7}},
        {R"({"engine":"vtwin","exhaust":[0.1,0.8,180]})", {0.8, 0.93}},
        {R"({"engine":"diesel","exhaust":[0.1,0.8,180]})", {}},
        {R"({"engine":"v8","exhaust":[0.1,0.8]})", {}},
    };
    for (const Case& c : cases) {
        VehicleRev rev = revOf(c.json);
        const auto starts = backfires(rev);
        std::vector<double> sorted = starts;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted.size(), c.pops.size()) << c.json;
        // Frames are 0.01 s apart, so a flash may first show up to one frame late; the extra 0.001
        // absorbs rounding.
        for (size_t i = 0; i < sorted.size(); ++i)
            EXPECT_NEAR(sorted[i], c.pops[i], 0.011) << c.json;
    }

    // Diesel smoke is the darkest and strongest; electric makes none; puffs never pass 90.
    for (const char* engine : {"diesel", "v8", "electric"}) {
        VehicleRev rev = revOf(QStringLiteral(R"({"engine":"%1","exhaust":[0.1,0.8,180]})").arg(engine).toUtf8().constData());
        rev.start();
        std::size_t most = 0;
        while (rev.running()) {
            rev.step(0.005, 148, {});
            // Taken after each step, since puffs fade away and the count at the end would miss the
            // peak.
            most = std::max(most, rev.smoke.size());
        }
        RecordingSink sink;
        // Drawn once the rev has ended, so what reaches the sink is the smoke that outlived it.
        rev.draw(sink, testArt, 1);
        EXPECT_LE(most, VehicleRev::maxPuffs) << engine;
        if (QLatin1String(engine) == QLatin1String("electric")) {
            EXPECT_EQ(most, 0u);
            continue;
        }
        ASSERT_FALSE(sink.puffs.empty()) << engine;
        const std::uint32_t want = QLatin1String(engine) == QLatin1String("diesel") ? 0x5F5F64 : 0xAAACB2;
        const std::uint32_t other = want == 0x5F5F64 ? 0xAAACB2 : 0x5F5F64;
        // With the next check this proves that the whole cloud has one colour, the one that
        // belongs to the engine.
        EXPECT_EQ(sink.of(want).size(), sink.puffs.size()) << engine;
        EXPECT_TRUE(sink.of(other).empty()) << engine;
        double strongest = 0;
        for (const auto& p : sink.puffs)
            strongest = std::max(strongest, p.alpha);
        EXPECT_LE(strongest, want == 0x5F5F64 ? 0.7 : 0.55) << engine;
        EXPECT_GT(strongest, want == 0x5F5F64 ? 0.55 : 0.3) << engine;
    }
    VehicleRev many = revOf(R"({"engine":"diesel","exhaust":[0.1,0.8,180]})");
    many.start();
    many.rpm = 1;
    // A debt this large calls for far more puffs than the limit, so a single step must fill the
    // list exactly to it.
    many.debt = 1e6;
    many.step(0.01, 148, {});
    EXPECT_EQ(many.smoke.size(), VehicleRev::maxPuffs);

    // Lights: on-art sprites flicker in, glows over the art; an exhaust of two numbers leaves them working.
    VehicleRev lit = revOf(R"({"engine":"v8","exhaust":[0.1,0.8],"lights":[[0.9,0.6],[0.1,0.6]]})");
    RecordingSink idle;
    lit.drawLights(idle, testArt, 1);
    EXPECT_TRUE(idle.puffs.empty());
    lit.start();
    // Two steps, because one step advances 0.05 s at most; the clock then reads 0.1 s.
    lit.step(0.05, 148, {});
    lit.step(0.05, 148, {});
    RecordingSink on;
    lit.drawLights(on, testArt, 0.5);
    ASSERT_EQ(on.puffs.size(), 2u);
    // Strength times flicker times fade-in: 0.9 * (0.55 + 0.45 * 0.279) * 0.833 is about 0.507.
    // The fade-in is still under way, as it takes 0.12 s.
    EXPECT_NEAR(on.puffs[0].alpha, 0.9 * (0.55 + 0.45 * std::abs(std::sin(60 * 0.1))) * (0.1 / 0.12), 1e-9);
    // Art coordinates start at the left edge, 74 left of the centre: -74 + 133.2 = 59.2, halved by
    // the yaw factor to 29.6.
    EXPECT_NEAR(on.puffs[0].centre.x(), (-74 + 0.9 * 148) * 0.5, 1e-9) << "squashed by the yaw";
    // The light names no radius, so 0.06 of the side is used, 8.88 here; the yaw does not shrink
    // it.
    EXPECT_NEAR(on.puffs[0].radius, 0.06 * 148, 1e-9);
    RecordingSink over;
    lit.draw(over, testArt, 1);
    EXPECT_EQ(over.of(0xFFF0C8).size(), 2u);
    EXPECT_TRUE(over.of(0xAAACB2).empty());
}
