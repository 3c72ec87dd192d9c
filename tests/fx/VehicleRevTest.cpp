#include "fx/VehicleRev.hpp"

#include "AmbienceTestHost.hpp"
#include "RecordingSink.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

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
    const Case cases[] = {
        {R"({})", "small", false, 0},
        {R"({"engine":"V8"})", "small", false, 0},
        {R"({"engine":"truck","exhaust":[0.1,0.8]})", "small", false, 0},
        {R"({"engine":3,"lights":[[0.1],[0.2,0.3],4]})", "small", false, 1},
        {R"({"engine":"diesel","exhaust":[0.1,0.8,180,9],"lights":[[0.9,0.6,1]]})", "diesel", true, 1},
    };
    for (const Case& c : cases) {
        const auto v = VehicleRev::of(json(c.json));
        ASSERT_TRUE(v) << c.json;
        EXPECT_EQ(v->engine, QString::fromLatin1(c.engine)) << c.json;
        EXPECT_EQ(v->exhaust.has_value(), c.exhaust) << c.json;
        EXPECT_EQ(v->lights.size(), c.lights) << c.json;
    }
    for (const char* engine : {"single", "vtwin", "twin", "i4bike", "v8", "v12", "flat6", "turbo6", "small", "diesel",
                               "luxury", "scooter", "electric"})
        EXPECT_TRUE(VehicleRev::feel(QString::fromLatin1(engine))) << engine;
    EXPECT_EQ(VehicleRev::feel("small")->shake, 400);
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
        for (size_t i = 0; i < sorted.size(); ++i)
            EXPECT_NEAR(sorted[i], c.pops[i], 0.011) << c.json;
    }

    // Diesel smoke is the darkest and strongest; electric makes none; puffs never pass 90.
    for (const char* engine : {"diesel", "v8", "electric"}) {
        VehicleRev rev =
            revOf(QStringLiteral(R"({"engine":"%1","exhaust":[0.1,0.8,180]})").arg(engine).toUtf8().constData());
        rev.start();
        std::size_t most = 0;
        while (rev.running()) {
            rev.step(0.005, 148, {});
            most = std::max(most, rev.smoke.size());
        }
        RecordingSink sink;
        rev.draw(sink, testArt, 1);
        EXPECT_LE(most, VehicleRev::maxPuffs) << engine;
        if (QLatin1String(engine) == QLatin1String("electric")) {
            EXPECT_EQ(most, 0u);
            continue;
        }
        ASSERT_FALSE(sink.puffs.empty()) << engine;
        const std::uint32_t want = QLatin1String(engine) == QLatin1String("diesel") ? 0x5F5F64 : 0xAAACB2;
        const std::uint32_t other = want == 0x5F5F64 ? 0xAAACB2 : 0x5F5F64;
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
    many.debt = 1e6;
    many.step(0.01, 148, {});
    EXPECT_EQ(many.smoke.size(), VehicleRev::maxPuffs);

    // Lights: on-art sprites flicker in, glows over the art; an exhaust of two numbers leaves them working.
    VehicleRev lit = revOf(R"({"engine":"v8","exhaust":[0.1,0.8],"lights":[[0.9,0.6],[0.1,0.6]]})");
    RecordingSink idle;
    lit.drawLights(idle, testArt, 1);
    EXPECT_TRUE(idle.puffs.empty());
    lit.start();
    lit.step(0.05, 148, {});
    lit.step(0.05, 148, {});
    RecordingSink on;
    lit.drawLights(on, testArt, 0.5);
    ASSERT_EQ(on.puffs.size(), 2u);
    EXPECT_NEAR(on.puffs[0].alpha, 0.9 * (0.55 + 0.45 * std::abs(std::sin(60 * 0.1))) * (0.1 / 0.12), 1e-9);
    EXPECT_NEAR(on.puffs[0].centre.x(), (-74 + 0.9 * 148) * 0.5, 1e-9) << "squashed by the yaw";
    EXPECT_NEAR(on.puffs[0].radius, 0.06 * 148, 1e-9);
    RecordingSink over;
    lit.draw(over, testArt, 1);
    EXPECT_EQ(over.of(0xFFF0C8).size(), 2u);
    EXPECT_TRUE(over.of(0xAAACB2).empty());
}

// The rev's level over time at 64 frames a second: up with 0.1 s from 0.35 s, down with 0.35 s from 0.72 s, up to
// 0.7 from 1.45 s; the shake follows the level, the two lifts come at 0.35 s and 1.45 s, and the rev ends after 2.9 s.
TEST(VehicleRevTest, LevelShakeAndLiftsFollowTheTimeline)
{
    constexpr double dt = 1.0 / 64;
    const double up = std::exp(-dt / 0.1);
    const double down = std::exp(-dt / 0.35);
    // Step n ends at n / 64 s: the level aims at 1 in steps 23...46 and at 0.7 in steps 93...103.
    const double r46 = 1 - std::pow(up, 24);
    const double r92 = r46 * std::pow(down, 46);
    const double r103 = 0.7 + (r92 - 0.7) * std::pow(up, 11);
    const double r150 = r103 * std::pow(down, 47);
    const std::map<int, double> levels{{22, 0}, {46, r46}, {92, r92}, {103, r103}, {150, r150}};

    struct Case {
        const char* engine;
        double shake;
    };
    for (const Case c : {Case{"v8", 600}, Case{"diesel", 700}, Case{"luxury", 80}, Case{"scooter", 350}}) {
        VehicleRev rev =
            revOf(QStringLiteral(R"({"engine":"%1","exhaust":[0.5,0.5,0]})").arg(c.engine).toUtf8().constData(), 0.9);
        rev.start();
        std::vector<int> lifts;
        int n = 0;
        while (rev.running()) {
            Kicks kicks;
            rev.step(dt, 148, kicks.fn());
            ++n;
            ASSERT_FALSE(kicks.all.empty());
            const auto [vx, vy, spin] = kicks.all[0];
            if (const auto it = levels.find(n); it != levels.end()) {
                EXPECT_NEAR(rev.rpm, it->second, 1e-9) << c.engine << " step " << n;
                const double a = c.shake * (it->second + 0.25) * dt * 10;
                EXPECT_NEAR(vx, 0.4 * a, 1e-9) << c.engine << " step " << n;
                EXPECT_NEAR(vy, 0.4 * a * 0.6, 1e-9) << c.engine << " step " << n;
                EXPECT_EQ(spin, 0);
            }
            if (kicks.all.size() == 2) {
                lifts.push_back(n);
                EXPECT_EQ(kicks.all[1], n == 23 ? std::make_tuple(0.0, -40.0, 0.9) : std::make_tuple(0.0, -25.0, 0.5));
            }
        }
        EXPECT_EQ(lifts, (std::vector<int>{23, 93})) << c.engine;
        EXPECT_EQ(n, 186) << c.engine << ": 2.890625 s still runs, 2.90625 s is past the end";
    }
}

// The backfires of an engine are the first n of 0.8, 0.93, 1.7, 1.08, 1.84 s, each a 0.09 s flash just out of the
// exhaust along its direction.
TEST(VehicleRevTest, BackfiresAreTheFirstOfTheListInItsOrder)
{
    struct Case {
        const char* engine;
        double t;
        double since; // seconds since the flash began; negative: no flash
    };
    const Case cases[] = {
        {"i4bike", 1.75, 0.05}, {"i4bike", 1.1, -1},  {"i4bike", 0.95, 0.02}, {"v12", 1.72, 0.02},
        {"v8", 1.1, 0.02},      {"v8", 1.75, 0.05},   {"v8", 1.86, -1},       {"vtwin", 1.75, -1},
        {"vtwin", 0.85, 0.05},  {"twin", 0.94, 0.01}, {"diesel", 0.85, -1},   {"v8", 0.8 + 0.091, -1},
    };
    for (const Case& c : cases) {
        VehicleRev rev =
            revOf(QStringLiteral(R"({"engine":"%1","exhaust":[0.5,0.5,60]})").arg(c.engine).toUtf8().constData());
        rev.t = c.t;
        RecordingSink sink;
        rev.draw(sink, testArt, 1);
        const auto outer = sink.of(0xFF8C28);
        const auto inner = sink.of(0xFFEBAA);
        if (c.since < 0) {
            EXPECT_TRUE(outer.empty() && inner.empty()) << c.engine << " at " << c.t;
            continue;
        }
        ASSERT_EQ(outer.size(), 1u) << c.engine << " at " << c.t;
        ASSERT_EQ(inner.size(), 1u) << c.engine << " at " << c.t;
        const QPointF centre = 0.04 * 148 * QPointF(0.5, std::sqrt(3.0) / 2); // the art's centre plus 60 degrees
        for (const auto& p : {outer[0], inner[0]}) {
            EXPECT_NEAR(p.alpha, 1 - c.since / 0.09, 1e-9) << c.engine << " at " << c.t;
            EXPECT_NEAR(p.centre.x(), centre.x(), 1e-9);
            EXPECT_NEAR(p.centre.y(), centre.y(), 1e-9);
        }
        EXPECT_NEAR(outer[0].radius, 0.07 * 148, 1e-9);
        EXPECT_NEAR(inner[0].radius, 0.03 * 148, 1e-9);
    }
}

// A puff leaves along the exhaust at a speed set by the level and the charm's size, then slows and rises.
TEST(VehicleRevTest, ExhaustPuffsLeaveAlongTheExhaustThenSlowAndRise)
{
    constexpr double dt = 1.0 / 64;
    VehicleRev rev = revOf(R"({"engine":"v8","exhaust":[0.5,0.5,30]})");
    rev.start();
    rev.t = 1.0; // the level aims at 0
    rev.rpm = 0.5;
    rev.debt = 0.99;
    rev.step(dt, 148, {});
    const double rpm = 0.5 * std::exp(-dt / 0.35);
    EXPECT_NEAR(rev.rpm, rpm, 1e-12);
    ASSERT_EQ(rev.smoke.size(), 1u);
    EXPECT_NEAR(rev.debt, 0.99 + 1.0 * (55 * rpm * rpm + 5) * dt - 1, 1e-12);
    const double speed = (0.9 * rpm + 0.25) * 148 * (0.6 * 0.5 + 0.7);
    const double decay = std::exp(-2.5 * dt);
    double vx = speed * std::cos(std::numbers::pi / 6) * decay;
    double vy = speed * std::sin(std::numbers::pi / 6) * decay - 0.18 * 148 * dt;
    const VehicleRev::Puffy& p = rev.smoke[0];
    EXPECT_NEAR(p.life, 0.6 * 0.5 + 1.1, 1e-12);
    EXPECT_NEAR(p.age, dt, 1e-12);
    EXPECT_NEAR(p.vx, vx, 1e-9);
    EXPECT_NEAR(p.vy, vy, 1e-9);
    EXPECT_NEAR(p.x, vx * dt, 1e-9);
    EXPECT_NEAR(p.y, vy * dt, 1e-9);

    // Idle, a puff still moves: no push of its own, so it only rises.
    VehicleRev idle = revOf(R"({"engine":"v8","exhaust":[0.5,0.5,30]})");
    idle.smoke.push_back({0, 0, 10, 0, 0, 2});
    idle.step(0.05, 100, {});
    idle.step(0.05, 100, {});
    const double d = std::exp(-2.5 * 0.05);
    const double vy1 = -0.18 * 100 * 0.05;
    const double vy2 = vy1 * d - 0.18 * 100 * 0.05;
    ASSERT_EQ(idle.smoke.size(), 1u);
    EXPECT_NEAR(idle.smoke[0].vx, 10 * d * d, 1e-12);
    EXPECT_NEAR(idle.smoke[0].x, 10 * d * 0.05 + 10 * d * d * 0.05, 1e-12);
    EXPECT_NEAR(idle.smoke[0].vy, vy2, 1e-12);
    EXPECT_NEAR(idle.smoke[0].y, (vy1 + vy2) * 0.05, 1e-12);
    EXPECT_LT(idle.smoke[0].y, 0) << "up is negative";

    // Lights fade over the last 0.4 s: the on-art sprites and the glows over the art.
    VehicleRev lit = revOf(R"({"engine":"v8","lights":[[0.5,0.5]]})");
    lit.t = 2.7;
    RecordingSink on;
    lit.drawLights(on, testArt, 1);
    ASSERT_EQ(on.puffs.size(), 1u);
    EXPECT_NEAR(on.puffs[0].alpha, 0.5 * 0.9, 1e-9);
    RecordingSink over;
    lit.draw(over, testArt, 1);
    ASSERT_EQ(over.of(0xFFF0C8).size(), 1u);
    EXPECT_NEAR(over.of(0xFFF0C8)[0].alpha, 0.5 * 0.35, 1e-9);
    EXPECT_NEAR(over.of(0xFFF0C8)[0].radius, 0.09 * 148, 1e-9);

    // Smoke puffs fade in over the first 8 % of their life, grow and fade out.
    VehicleRev smoky = revOf(R"({"engine":"v8","exhaust":[0.5,0.5,30]})");
    smoky.smoke.push_back({4, -2, 0, 0, 0.5, 2}); // u = 0.25
    smoky.smoke.push_back({0, 0, 0, 0, 0.04, 2}); // u = 0.02
    RecordingSink puffs;
    smoky.draw(puffs, testArt, 0.5);
    ASSERT_EQ(puffs.puffs.size(), 2u);
    EXPECT_NEAR(puffs.puffs[0].alpha, 0.55 * 0.75 * 0.75, 1e-9);
    EXPECT_NEAR(puffs.puffs[0].radius, (0.13 * 0.25 + 0.03) * 148, 1e-9);
    EXPECT_NEAR(puffs.puffs[0].centre.x(), 4 * 0.5, 1e-9);
    EXPECT_NEAR(puffs.puffs[0].centre.y(), -2, 1e-9);
    EXPECT_NEAR(puffs.puffs[1].alpha, 0.25 * 0.55 * 0.98 * 0.98, 1e-9);
}
