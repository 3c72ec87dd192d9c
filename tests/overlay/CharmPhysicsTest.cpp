#include "overlay/CharmPhysics.hpp"
#include "support/CharmPhysicsScript.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace velmora;
using velmora::testing::stateDigest;

namespace {

// Length of one substep in seconds. A 60 Hz frame holds four of them, and an offset of v / 240
// between the current and previous position means a speed of v points per second.
constexpr double kSub = 1.0 / 240.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The state after the scripted charm, as the physics computed it when this value was pinned.
const std::string kScriptedCharmDigest = "6a1bb0327f0b5311";

const char* const kCatalogIds[] = {
    "nazar",           "daruma",   "scarab",   "drishtiBommai", "emoji",          "photo",
    "initialA",        "initialB", "initialC", "horseshoe",     "windChime",      "candleLantern",
    "crimsonTrackCar", "dumpling", "chakri",   "snowGlobe",     "kumihimoTassel", "planetMoon",
};

CharmPhysics laidOut(double cordLength = 200)
{
    CharmPhysics p;
    // Leaves the record asleep with its ritual time at 100. The last argument gives a drop from
    // loop point to mass point of (0.55 - 0.02) * 148 = 78.44 points, which many expected values
    // below build on.
    p.layout({1440, 900}, 148, cordLength, 700, {0.02, 0.55});
    return p;
}

// A settled record woken without any push: it is at rest but awake.
CharmPhysics restingAwake()
{
    CharmPhysics p = laidOut();
    // Moving the anchor to where it already is wakes the record and changes no position.
    p.moveAnchor(p.anchor.x);
    return p;
}

// A record in full swing.
CharmPhysics swinging()
{
    CharmPhysics p = laidOut();
    p.kick({600, -200}, 1.5, 3);
    for (int i = 0; i < 10; ++i)
        p.step(1.0 / 60.0);
    return p;
}

// Steps the record and works out the substeps from the time that was used up: the old carry plus
// the interval, cut to 0.1 s, minus the new carry. From an empty carry, 0.5 s gives 0.1 * 240 =
// 24. Rounding absorbs floating-point error. The record must be awake and dt positive and finite,
// since otherwise the carry stays put and the unused time would be counted as substeps.
int substepsOf(CharmPhysics& p, double dt)
{
    const double before = p.carry;
    p.step(dt);
    return static_cast<int>(std::lround((before + std::min(dt, 0.1) - p.carry) * 240));
}

bool isFinite(const CharmPhysics& p)
{
    bool ok = p.anchor.isFinite() && p.c.isFinite() && p.pc.isFinite() && p.grabLocal.isFinite() && p.target.isFinite()
              && p.hand.isFinite() && p.handNow.isFinite();
    for (double v : {p.size, p.restLength, p.angle, p.yaw, p.yawVelocity, p.ritualElapsed, p.pAngle, p.grabAngle,
                     p.cordLambda, p.reach, p.carry, p.calm, p.lastTickTime})
        ok = ok && std::isfinite(v);
    for (int i = 0; i < CharmPhysics::particleCount; ++i)
        ok = ok && std::isfinite(p.xs[i]) && std::isfinite(p.ys[i]) && std::isfinite(p.pxs[i])
             && std::isfinite(p.pys[i]);
    for (double l : p.lambdas)
        ok = ok && std::isfinite(l);
    return ok;
}

} // namespace

// MARK: stepping

TEST(CharmPhysicsStepTest, IntervalsThatAreNotPositiveAndFiniteChangeNothing)
{
    // Infinity is turned away like NaN and not cut to the 0.1 s limit. The record is in full
    // swing, so an accepted interval would show in the digest.
    for (double dt : {0.0, -0.016, -kInf, kInf, kNaN}) {
        CharmPhysics p = swinging();
        const auto before = stateDigest(p);
        p.step(dt);
        EXPECT_EQ(stateDigest(p), before) << dt;
    }
}

TEST(CharmPhysicsStepTest, LongIntervalSimulatesAtMostATenthOfASecond)
{
    CharmPhysics p = swinging();
    const double elapsed = p.ritualElapsed;
    EXPECT_EQ(substepsOf(p, 0.5), 24);
    // The ritual clock moves by the shortened 0.1 s too, so it stays in line with the simulated
    // motion.
    EXPECT_NEAR(p.ritualElapsed - elapsed, 0.1, 1e-12);
    EXPECT_LT(p.carry, kSub);
    EXPECT_FALSE(p.isAsleep);
}

TEST(CharmPhysicsStepTest, RecordAtRestCountsTheFullIntervalAsCalm)
{
    CharmPhysics p = restingAwake();
    p.step(0.5);
    // Calm grows by the uncut interval, unlike the motion, which stops at 0.1 s. One long frame
    // can therefore put a resting record to sleep.
    EXPECT_DOUBLE_EQ(p.calm, 0.5);
    EXPECT_TRUE(p.isAsleep);
}

TEST(CharmPhysicsStepTest, ShortIntervalCarriesItsTimeAndStillRunsTheRestTest)
{
    CharmPhysics p = swinging();
    // Starts from an empty carry so the sums are exact: 0.003 s is below the 0.00417 s of a
    // substep and is only stored. Adding 0.002 s makes 0.005, which pays for one substep and
    // leaves about 0.00083.
    p.carry = 0;
    const auto xs = p.xs;
    const auto c = p.c;
    EXPECT_EQ(substepsOf(p, 0.003), 0);
    EXPECT_EQ(p.xs, xs);
    EXPECT_EQ(p.c, c);
    EXPECT_DOUBLE_EQ(p.carry, 0.003);

    CharmPhysics rest = restingAwake();
    rest.step(0.003);
    EXPECT_DOUBLE_EQ(rest.calm, 0.003); // the rest test ran without a substep

    EXPECT_EQ(substepsOf(p, 0.002), 1); // 0.005 owed: one substep, the rest carried
    EXPECT_NEAR(p.carry, 0.005 - kSub, 1e-15);
    EXPECT_NE(p.c, c);
}

TEST(CharmPhysicsStepTest, SixtyFramesPerSecondRunFourSubstepsEveryFrame)
{
    CharmPhysics p = laidOut();
    p.beginDrag(p.c); // a grab keeps it awake for the whole run
    for (int frame = 0; frame < 2000; ++frame) {
        if (frame % 7 == 0)
            p.drag(p.c + Vec2{std::sin(frame * 0.1) * 40, 10});
        // 1/60 and four times 1/240 are equal only up to rounding, so a carry that drifted could
        // give three substeps in one frame and five in another. The long run with a moving hand
        // checks that this does not happen.
        ASSERT_EQ(substepsOf(p, 1.0 / 60.0), 4) << "frame " << frame;
        ASSERT_LT(p.carry, kSub);
    }
}

TEST(CharmPhysicsStepTest, AsleepRecordOnlyAdvancesItsRitualTime)
{
    CharmPhysics p = laidOut();
    // Calm and carry get values other than zero so that a reset during sleep would be noticed.
    p.calm = 0.2;
    p.carry = 0.001;
    const auto xs = p.xs;
    const auto ys = p.ys;
    const Vec2 c = p.c;
    p.step(1.0 / 60.0);
    p.step(0.4);
    EXPECT_EQ(p.xs, xs);
    EXPECT_EQ(p.ys, ys);
    EXPECT_EQ(p.c, c);
    EXPECT_DOUBLE_EQ(p.carry, 0.001);
    EXPECT_DOUBLE_EQ(p.calm, 0.2);
    // The second interval of 0.4 s is cut to 0.1 s in sleep as well, and the ritual clock runs on
    // from its settled value of 100.
    EXPECT_DOUBLE_EQ(p.ritualElapsed, 100 + 1.0 / 60.0 + 0.1);
}

TEST(CharmPhysicsStepTest, SleepNeedsMoreThanThreeHundredFiftyMillisecondsOfCalm)
{
    CharmPhysics p = restingAwake();
    // Exactly 0.35 s is not enough, because the calm must be greater than that. One more
    // millisecond puts the record to sleep.
    p.step(0.35);
    EXPECT_DOUBLE_EQ(p.calm, 0.35);
    EXPECT_FALSE(p.isAsleep);
    p.step(0.001);
    EXPECT_TRUE(p.isAsleep);

    // At 60 Hz it falls asleep on the first frame that takes the calm past 0.35 s, not earlier.
    CharmPhysics q = swinging();
    int frames = 0;
    // The cap of 6000 frames, 100 s of simulated time, turns a record that never sleeps into a
    // failure instead of an endless loop.
    while (!q.isAsleep && frames < 6000) {
        const double calm = q.calm;
        q.step(1.0 / 60.0);
        ++frames;
        // Motion sets calm back to zero. Whenever it is above zero it must have grown by exactly
        // one frame, so it is never carried over from before a disturbance.
        if (q.calm > 0) {
            ASSERT_DOUBLE_EQ(q.calm, calm + 1.0 / 60.0);
        }
        ASSERT_EQ(q.isAsleep, q.calm > 0.35) << frames;
    }
    EXPECT_TRUE(q.isAsleep);
    // 21 frames add up to 0.35 s, which is not past the limit, so the 22nd is the earliest on
    // which sleep can come.
    EXPECT_GE(frames, 22);
}

TEST(CharmPhysicsStepTest, TwistOrMotionKeepsTheRecordAwake)
{
    struct Case {
        const char* name;
        std::function<void(CharmPhysics&)> disturb;
    };
    const Case cases[] = {
        {"twisted by just over 0.01", [](CharmPhysics& p) { p.yaw = 0.011; }},
        {"twisted by -0.02", [](CharmPhysics& p) { p.yaw = -0.02; }},
        {"moving at 3 pt/s", [](CharmPhysics& p) { p.pc.x -= 3.0 / 240; }},
        {"dragged", [](CharmPhysics& p) { p.beginDrag(p.c); }},
    };
    for (const Case& k : cases) {
        CharmPhysics p = restingAwake();
        k.disturb(p);
        // Half a second would put an undisturbed record to sleep, so staying awake is due to the
        // disturbance. The twist limit is tested on both sides of zero, and shifting the previous
        // x by 3 / 240 gives the speed of 3 points per second.
        p.step(0.5);
        EXPECT_FALSE(p.isAsleep) << k.name;
        EXPECT_EQ(p.calm, 0) << k.name;
    }
}

TEST(CharmPhysicsStepTest, DraggedRecordNeverSleeps)
{
    CharmPhysics p = laidOut();
    // The hand holds the charm where it already hangs, so hardly any motion is left and the grab
    // itself is what prevents sleep during these ten seconds.
    p.beginDrag(p.c);
    for (int i = 0; i < 600; ++i)
        p.step(1.0 / 60.0);
    EXPECT_FALSE(p.isAsleep);
    EXPECT_EQ(p.calm, 0);
    EXPECT_FALSE(p.isStill());
}

TEST(CharmPhysicsStepTest, TickTurnsTimestampsIntoSteps)
{
    struct Case {
        double gap;
        double stepped; // ritual time added by the second tick
    };
    // A gap of 0.3 s counts as a stall and steps a single 60 Hz frame, while 0.2 s is still
    // stepped but cut to 0.1. A gap of zero or less steps nothing, yet its timestamp is recorded,
    // so the next gap is measured from there.
    for (const Case& k : {Case{0.3, 1.0 / 60.0}, Case{0.2, 0.1}, Case{0.01, 0.01}, Case{-0.05, 0.0}, Case{0.0, 0.0}}) {
        CharmPhysics p = swinging();
        // Zero means that no tick has come yet. The next tick then has nothing to measure from and
        // only stores its time.
        p.lastTickTime = 0;
        const double elapsed = p.ritualElapsed;
        p.tick(50.0);
        EXPECT_DOUBLE_EQ(p.ritualElapsed, elapsed) << "the first tick only records its time";
        EXPECT_DOUBLE_EQ(p.lastTickTime, 50.0);
        p.tick(50.0 + k.gap);
        EXPECT_NEAR(p.ritualElapsed - elapsed, k.stepped, 1e-9) << k.gap;
        EXPECT_DOUBLE_EQ(p.lastTickTime, 50.0 + k.gap);
    }
    CharmPhysics p = swinging();
    p.tick(10);
    const auto before = stateDigest(p);
    // A stored NaN would make every later gap NaN as well, so a timestamp that is not finite must
    // leave the record as it was.
    p.tick(kNaN);
    p.tick(kInf);
    EXPECT_EQ(stateDigest(p), before);
}

TEST(CharmPhysicsStepTest, StillnessNeedsSleepAnOldRitualAndNoGrab)
{
    CharmPhysics p = laidOut();
    EXPECT_TRUE(p.isStill());
    // A ritual 1.7 s old still counts as running although the cord sleeps. The step of 0.1 s
    // brings it to 1.8, which is old enough.
    p.ritualElapsed = 1.7;
    EXPECT_TRUE(p.isAsleep);
    EXPECT_FALSE(p.isStill());
    p.step(0.1);
    EXPECT_TRUE(p.isStill());
    // Sets the flag directly because beginDrag would also wake the record, and the grab has to be
    // the one condition that fails.
    p.isDragging = true;
    EXPECT_FALSE(p.isStill());
}

TEST(CharmPhysicsStepTest, RopePointsEndAtTheLoopPoint)
{
    CharmPhysics p = laidOut();
    const auto points = p.ropePoints();
    // The drawn cord takes its first twelve points from the particles but ends at the loop point
    // computed from the body, so it meets the charm even where the last particle is slightly off.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(points[i], (Vec2{p.xs[i], p.ys[i]}));
    EXPECT_DOUBLE_EQ(points[12].x, p.c.x);
    EXPECT_DOUBLE_EQ(points[12].y, p.c.y - (0.55 - 0.02) * p.size);

    p.angle = 0.4;
    const Vec2 end = p.ropePoints()[12];
    EXPECT_NEAR((end - p.c).length(), p.drop(), 1e-9);
    EXPECT_GT(end.x, p.c.x); // a clockwise turn swings the loop point to the right
}

TEST(CharmPhysicsStepTest, TethersAndLeashHoldAnOverStretchedCord)
{
    CharmPhysics p = laidOut();
    // Puts the body 1000 points lower with a cord of 200. The previous position follows, so the
    // excess length is the only disturbance and no speed is added.
    p.c += Vec2{0, 5 * p.restLength};
    p.pc = p.c;
    // Changing the fields directly does not wake the record, and a sleeping one would skip the
    // solvers.
    p.moveAnchor(p.anchor.x);
    p.step(kSub);
    const double limit = 2.4 * p.restLength;
    EXPECT_LT((p.loopPoint() - p.anchor).length(), limit * 1.01);
    // The allowance grows along the cord: with a limit of 480 points it is 40.8 per particle, so
    // particle 1 may be 40.8 away from the anchor and particle 12 may be 489.6.
    for (int i = 1; i < 13; ++i)
        EXPECT_LE((Vec2{p.xs[i], p.ys[i]} - p.anchor).length(), i * 1.02 * limit / 12 + 1e-9) << i;
}

// MARK: operations

TEST(CharmPhysicsOperationsTest, DefaultValueIsAsleepWithItsDocumentedFields)
{
    const CharmPhysics p;
    EXPECT_EQ(p.anchor, (Vec2{700, -2}));
    EXPECT_EQ(p.size, 148);
    EXPECT_EQ(p.restLength, 150);
    EXPECT_EQ(p.shape, (CharmShape{0.02, 0.55}));
    EXPECT_TRUE(p.isAsleep);
    EXPECT_FALSE(p.isDragging);
    EXPECT_EQ(p.ritualElapsed, 100);
    EXPECT_EQ(p.bounds, (Rect2{{0, 0}, {1440, 900}}));
    EXPECT_EQ(p.lastTickTime, 0);
}

TEST(CharmPhysicsOperationsTest, SettleLeavesAMotionlessVerticalCord)
{
    CharmPhysics p = swinging();
    // Brings the grab, the tick time, the ritual clock and the motion away from their resting
    // values first, so the checks show that settle puts each of them back.
    p.beginDrag(p.c + Vec2{5, 5});
    p.drag({100, 400});
    p.tick(3);
    p.tick(3.02);
    p.performRitual("chakri");
    p.settle();

    EXPECT_TRUE(p.isAsleep);
    EXPECT_FALSE(p.isDragging);
    EXPECT_EQ(p.ritualElapsed, 100);
    EXPECT_EQ(p.lastTickTime, 0);
    EXPECT_EQ(p.calm, 0);
    EXPECT_EQ(p.carry, 0);
    EXPECT_EQ(p.c.x, p.anchor.x);
    EXPECT_EQ(p.c, p.pc);
    EXPECT_EQ(p.angle, 0);
    EXPECT_EQ(p.angle, p.pAngle);
    EXPECT_EQ(p.xs, p.pxs);
    EXPECT_EQ(p.ys, p.pys);
    EXPECT_EQ(p.xs[0], p.anchor.x);
    EXPECT_EQ(p.xs[12], p.anchor.x);
    for (int i = 1; i < 12; ++i) {
        // The inner particles lie slightly off the vertical, at most 0.15 points to either side;
        // the first is about 0.101 to the right. Both ends sit exactly under the anchor.
        EXPECT_DOUBLE_EQ(p.xs[i], p.anchor.x + 0.15 * std::sin(2.4 * i)) << i;
        EXPECT_GT(p.ys[i], p.ys[i - 1]) << i;
    }
    // Hanging at its rest: the pin holds the last particle on the loop point, the mass point under it.
    EXPECT_NEAR(p.ys[12], p.loopPoint().y, 1e-3);
    // The cord gives a little under the charm's weight, so the mass point may hang up to 5 % of
    // the rest length, 10 points here, below the unstretched position.
    EXPECT_GT(p.c.y, p.anchor.y + p.restLength + p.drop() - 0.5);
    EXPECT_LT(p.c.y, p.anchor.y + p.restLength + p.drop() + 0.05 * p.restLength);

    // Woken without a push, it stays vertical and falls asleep again.
    p.moveAnchor(p.anchor.x);
    for (int i = 0; i < 60 && !p.isAsleep; ++i)
        p.step(1.0 / 60.0);
    EXPECT_TRUE(p.isAsleep);
    EXPECT_NEAR(p.c.x, p.anchor.x, 0.05);
    for (int i = 1; i < 13; ++i)
        EXPECT_NEAR(p.xs[i], p.anchor.x, 0.2) << i;
}

TEST(CharmPhysicsOperationsTest, LayoutSizesTheCharmAndTheCordForTheCanvas)
{
    CharmPhysics p;
    p.layout({1440, 900}, 148, 200, 1000, {0.1, 0.6});
    EXPECT_EQ(p.shape, (CharmShape{0.1, 0.6}));
    EXPECT_EQ(p.size, 148);
    const double drop = 0.5 * 148;
    // The side margin is 59.28 points at this size. With a drop of 74, the bounds run from 27.6 at
    // the top to 839.24 at the bottom.
    const double mx = 0.36 * 148 + 6;
    EXPECT_DOUBLE_EQ(p.bounds.minX(), mx);
    EXPECT_DOUBLE_EQ(p.bounds.minY(), 0.4 * drop - 2);
    EXPECT_DOUBLE_EQ(p.bounds.maxX(), 1440 - mx);
    EXPECT_DOUBLE_EQ(p.bounds.maxY(), 900 - (0.97 - 0.6) * 148 - 6);
    EXPECT_EQ(p.anchor, (Vec2{1000, -2}));
    EXPECT_EQ(p.restLength, 200);
    EXPECT_TRUE(p.isAsleep);

    struct Case {
        Size2 canvas;
        double size, cord, anchorX;
        double wantSize, wantAnchorX, wantBoundsWidth, wantRest;
    };
    // The size is limited to 0.42 of the width and 0.45 of the height: a width of 200 gives 84 and
    // a height of 200 gives 90. In the second row 106.5 points of height remain for a cord that
    // asked for 400. The minimum of 24 wins over the available room, as the last row shows.
    const Case cases[] = {
        // Size limited by the width, then the height; cord cut to the room.
        {{200, 900}, 148, 200, 100, 84, 100, 200 - 2 * (0.36 * 84 + 6), 200},
        {{1440, 200}, 148, 400, 700, 90, 700, 1440 - 2 * (0.36 * 90 + 6), 200 - 0.42 * 90 - 6 - 0.53 * 90 - 2},
        // Narrower than twice the margin: anchor at W - mx, bounds one point wide.
        {{10, 900}, 148, 200, 5, 4.2, 10 - (0.36 * 4.2 + 6), 1, 200},
        // Anchor goals beyond either side are clamped; a short cord is lengthened to 24.
        {{1440, 900}, 148, 3, -50, 148, 0.36 * 148 + 6, 1440 - 2 * (0.36 * 148 + 6), 24},
        {{1440, 900}, 148, 200, 5000, 148, 1440 - (0.36 * 148 + 6), 1440 - 2 * (0.36 * 148 + 6), 200},
        // No room at all still gives a 24 point cord.
        {{300, 40}, 148, 200, 150, 18, 150, 300 - 2 * (0.36 * 18 + 6), 24},
    };
    for (const Case& k : cases) {
        CharmPhysics q;
        q.layout(k.canvas, k.size, k.cord, k.anchorX, {0.02, 0.55});
        EXPECT_DOUBLE_EQ(q.size, k.wantSize) << k.canvas.width << "x" << k.canvas.height;
        EXPECT_DOUBLE_EQ(q.anchor.x, k.wantAnchorX) << k.canvas.width << "x" << k.canvas.height;
        EXPECT_DOUBLE_EQ(q.bounds.size.width, k.wantBoundsWidth) << k.canvas.width << "x" << k.canvas.height;
        EXPECT_NEAR(q.restLength, k.wantRest, 1e-9) << k.canvas.width << "x" << k.canvas.height;
        EXPECT_GE(q.bounds.size.height, 1);
        EXPECT_EQ(q.xs[0], q.anchor.x);
    }
}

TEST(CharmPhysicsOperationsTest, ResizeJoltsTheCharmWhenTheCordLengthChanges)
{
    struct Case {
        double cord;
        double wantJolt; // the mass point's added downward speed, pt/s
    };
    // Growth throws the charm down and shrinking throws it up. Changes of 0.125 and 0.1 points are
    // too small to count, 5 points give 72, and 100 points give 360 rather than twenty times 72,
    // so the jolt is limited.
    for (const Case& k : {Case{200.125, 0}, Case{300, 360}, Case{205, 72}, Case{100, -360}, Case{199.9, 0}}) {
        CharmPhysics p = laidOut(200);
        const Vec2 c = p.c;
        const auto pys = p.pys;
        p.resize({1440, 900}, 148, k.cord);
        EXPECT_FALSE(p.isAsleep) << k.cord;
        EXPECT_EQ(p.calm, 0);
        EXPECT_EQ(p.restLength, k.cord);
        EXPECT_EQ(p.c, c) << "the body is not moved";
        EXPECT_NEAR((p.c.y - p.pc.y) * 240, k.wantJolt, 1e-6) << k.cord;
        // The jolt is put into the previous positions while the current ones stay. It grows along
        // the cord, so particle 12 gets all of it and particle 6, halfway down, gets half.
        EXPECT_NEAR((pys[12] - p.pys[12]) * 240, k.wantJolt, 1e-6) << k.cord;
        EXPECT_NEAR((pys[6] - p.pys[6]) * 240, k.wantJolt / 2, 1e-6) << k.cord;
    }

    CharmPhysics p = laidOut();
    p.resize({60, 30}, 148, 0);
    // Even a requested cord of 0 in a tiny canvas ends at the 24 point minimum, and the first
    // particle stays on the anchor.
    EXPECT_GE(p.restLength, 24);
    EXPECT_GE(p.size, 1);
    EXPECT_EQ(p.xs[0], p.anchor.x);
    EXPECT_EQ(p.pxs[0], p.anchor.x);
    EXPECT_EQ(p.anchor.y, -2);
}

TEST(CharmPhysicsOperationsTest, SetShapeKeepsTheLoopPointAndLeavesSleepAlone)
{
    CharmPhysics p = laidOut();
    p.angle = p.pAngle = 0.3;
    // The loop point is where the cord holds the charm, so it must stay put while the new shape
    // moves the mass point around it. Otherwise a mere change of picture would tug at a sleeping
    // cord.
    const Vec2 loop = p.loopPoint();
    p.setShape({0.1, 0.8});
    EXPECT_TRUE(p.isAsleep);
    EXPECT_EQ(p.shape, (CharmShape{0.1, 0.8}));
    EXPECT_NEAR(p.loopPoint().x, loop.x, 1e-9);
    EXPECT_NEAR(p.loopPoint().y, loop.y, 1e-9);
    EXPECT_EQ(p.c, p.pc);
    // The new drop is 0.7 * 148 = 103.6 points, laid along the tilted body. The previous position
    // moves along with the current one, so no speed arises.
    EXPECT_NEAR((p.c - loop).length(), 0.7 * p.size, 1e-9);
}

TEST(CharmPhysicsOperationsTest, MoveAnchorStaysWithinTheBounds)
{
    for (double x : {-1000.0, 300.0, 5000.0}) {
        CharmPhysics p = laidOut();
        p.moveAnchor(x);
        // The bounds of this layout run from 59.28 to 1380.72, so -1000 and 5000 end at those two
        // values and 300 is kept.
        EXPECT_DOUBLE_EQ(p.anchor.x, std::clamp(x, p.bounds.minX(), p.bounds.maxX()));
        EXPECT_EQ(p.xs[0], p.anchor.x);
        // The previous position of the pinned particle jumps too, so the move is not read as a
        // velocity.
        EXPECT_EQ(p.pxs[0], p.anchor.x);
        EXPECT_FALSE(p.isAsleep);
    }
}

TEST(CharmPhysicsOperationsTest, BeginDragSetsTheReachAndHand)
{
    CharmPhysics p = laidOut();
    const Vec2 near = p.c + Vec2{60, -40};
    p.beginDrag(near);
    EXPECT_TRUE(p.isDragging);
    EXPECT_FALSE(p.isAsleep);
    // The body is upright, so the grabbed point in the charm's own frame is simply the offset from
    // the mass point.
    EXPECT_NEAR(p.grabLocal.x, 60, 1e-12);
    EXPECT_NEAR(p.grabLocal.y, -40, 1e-12);
    // The straight-cord distance of the grabbed point is farther than the pointer is.
    EXPECT_GT(p.reach, (near - p.anchor).length());
    // The reach is the cord length plus the distance from the loop point to the grabbed point: 200
    // + |(60, 38.44)|, about 271.3.
    EXPECT_DOUBLE_EQ(p.reach, p.restLength + (Vec2{60, -40 + p.drop()}).length());
    EXPECT_EQ(p.hand, near);
    EXPECT_EQ(p.handNow, near);
    EXPECT_EQ(p.target, near);

    CharmPhysics q = laidOut();
    const Vec2 far = q.anchor + Vec2{0, 900};
    q.beginDrag(far);
    // The pointer's own distance of 900 is taken here, so the grab does not pull its own starting
    // point closer to the anchor.
    EXPECT_DOUBLE_EQ(q.reach, (far - q.anchor).length());
    q.drag(far);
    EXPECT_EQ(q.target, far); // within the reach the hand follows exactly
}

TEST(CharmPhysicsOperationsTest, DragBeyondTheReachIsCompressedByTanh)
{
    for (double beyond : {0.5, 2.0, 40.0}) {
        CharmPhysics p = laidOut();
        p.beginDrag(p.c);
        const Vec2 dir = Vec2{3, 4} / 5.0;
        // The hand is put past the reach by a multiple of the cord length, along a unit vector so
        // that the direction can be checked too. With a factor of 0.5 and a cord of 200, the extra
        // 100 points shrink to 200 * tanh(0.45), about 84.4.
        p.drag(p.anchor + dir * (p.reach + beyond * p.restLength));
        const Vec2 reached = p.target - p.anchor;
        EXPECT_NEAR(reached.length(), p.reach + p.restLength * std::tanh(0.9 * beyond), 1e-9) << beyond;
        EXPECT_NEAR(reached.x / reached.length(), dir.x, 1e-12);
        // Far out tanh rounds to 1, and the hand then sits one cord length past the reach up to rounding.
        EXPECT_LT(reached.length(), p.reach + p.restLength * (1 + 1e-12)) << beyond;
    }
    CharmPhysics p = laidOut();
    p.beginDrag(p.c);
    p.drag(p.anchor + Vec2{0, p.reach + 2 * p.restLength});
    EXPECT_NEAR((p.target - p.anchor).length(), p.reach + 0.947 * p.restLength, 0.001 * p.restLength);
}

TEST(CharmPhysicsOperationsTest, PokeAndDragAreIgnoredOutsideTheirState)
{
    CharmPhysics p = laidOut();
    auto before = stateDigest(p);
    // A drag needs a grab before it, and a poke needs there to be none. In the wrong state either
    // call must leave the record as it is.
    p.drag({100, 100});
    EXPECT_EQ(stateDigest(p), before);

    p.beginDrag(p.c);
    before = stateDigest(p);
    p.poke(p.c + Vec2{20, 0});
    EXPECT_EQ(stateDigest(p), before);
}

TEST(CharmPhysicsOperationsTest, PokeHopsAndTwistsByTheSideItHits)
{
    struct Case {
        double offset; // in charm sizes, right of the centre line
        double twist;
    };
    for (const Case& k :
         {Case{0, 0}, Case{0.25, 2.5}, Case{-0.1, -1}, Case{0.5, 5}, Case{-0.5, -5}, Case{2, 5}, Case{-3, -5}}) {
        CharmPhysics p = laidOut();
        p.poke(p.c + Vec2{k.offset * p.size, 15});
        EXPECT_NEAR(p.yawVelocity, k.twist, 1e-12) << k.offset;
        EXPECT_NEAR((p.c.y - p.pc.y) * 240, -40, 1e-9);
        EXPECT_FALSE(p.isAsleep);
    }
}

TEST(CharmPhysicsOperationsTest, DropInCrumplesTheCordAndStartsARitual)
{
    CharmPhysics p = swinging();
    p.dropIn();
    EXPECT_EQ(p.ritualElapsed, 0);
    EXPECT_FALSE(p.isAsleep);
    EXPECT_EQ(p.xs[0], p.anchor.x);
    EXPECT_EQ(p.ys[0], p.anchor.y);
    // The particles alternate 3 points to the right and left of the anchor, and the whole cord is
    // packed into the 18 points below it. The previous positions are equal, so the fall starts
    // without speed.
    EXPECT_EQ(p.xs[1], p.anchor.x + 3);
    EXPECT_EQ(p.xs[2], p.anchor.x - 3);
    EXPECT_EQ(p.ys[12], p.anchor.y + 18);
    EXPECT_EQ(p.xs, p.pxs);
    EXPECT_EQ(p.c, (Vec2{p.anchor.x + 2, p.anchor.y + p.drop() + 18}));
    EXPECT_EQ(p.c, p.pc);
    EXPECT_EQ(p.angle, 0.08);

    // Without this change the mass point would start at -2 + 78.44 + 18 = 94.44. It may not start
    // above the bounds, so a top edge at 500 takes over.
    p.bounds.origin.y = 500;
    p.dropIn();
    EXPECT_EQ(p.c.y, 500);
}

TEST(CharmPhysicsOperationsTest, KickAddsVelocitySpinAndTwist)
{
    CharmPhysics p = laidOut();
    p.kick({120, -60}, 0.8, 3);
    EXPECT_NEAR((p.c.x - p.pc.x) * 240, 120, 1e-9);
    EXPECT_NEAR((p.c.y - p.pc.y) * 240, -60, 1e-9);
    EXPECT_NEAR((p.angle - p.pAngle) * 240, 0.8, 1e-9);
    EXPECT_EQ(p.yawVelocity, 3);
    // A kick leaves the ritual clock alone, whereas performRitual restarts it from zero.
    EXPECT_EQ(p.ritualElapsed, 100);
    EXPECT_FALSE(p.isAsleep);
}

TEST(CharmPhysicsOperationsTest, RitualIsMirroredTowardTheAnchor)
{
    struct Case {
        double offset; // mass point x minus anchor x
        double side;
    };
    // A body at the anchor or to its right gets side -1, and one to its left gets +1. For "chakri"
    // that turns vx = 520 and spin = 3.4 into -520 and -3.4 in the first two cases, while lift and
    // twist are not mirrored.
    for (const Case& k : {Case{0, -1}, Case{12, -1}, Case{-12, 1}}) {
        for (const char* id : {"chakri", "drishtiBommai", "snowGlobe", "somethingElse"}) {
            CharmPhysics p = laidOut();
            // Moves the current and previous x together, so the speed measured afterwards comes
            // from the ritual alone.
            p.c.x = p.pc.x = p.anchor.x + k.offset;
            p.performRitual(id);
            const RitualImpulse r = CharmPhysics::ritual(id);
            EXPECT_NEAR((p.c.x - p.pc.x) * 240, r.vx * k.side, 1e-9) << id << " " << k.offset;
            EXPECT_NEAR((p.c.y - p.pc.y) * 240, r.vy, 1e-9) << id;
            EXPECT_NEAR((p.angle - p.pAngle) * 240, r.spin * k.side, 1e-9) << id << " " << k.offset;
            EXPECT_EQ(p.yawVelocity, r.yawKick) << id;
            EXPECT_EQ(p.ritualElapsed, 0);
            EXPECT_FALSE(p.isAsleep);
            EXPECT_FALSE(p.isStill());
        }
    }
    // Under the anchor a positive push goes left and turns counter-clockwise.
    CharmPhysics p = laidOut();
    p.performRitual("chakri");
    EXPECT_LT(p.c.x - p.pc.x, 0);
    EXPECT_LT(p.angle - p.pAngle, 0);
}

// A size of 0 (a preview not laid out yet) used to give a zero inertia and NaN in the pin solve.
TEST(CharmPhysicsOperationsTest, ZeroSizeIsRaisedToOnePointAndStaysFinite)
{
    CharmPhysics p;
    p.layout({0, 0}, 0, 0, 0, {0.02, 0.55});
    EXPECT_EQ(p.size, 1);
    EXPECT_TRUE(isFinite(p));
    p.dropIn();
    p.performRitual("scarab");
    bool slept = false;
    // Gives the charm up to a minute of simulated time to fall asleep and checks each frame on the
    // way.
    for (int i = 0; i < 3600 && !slept; ++i) {
        p.step(1.0 / 60.0);
        ASSERT_TRUE(isFinite(p)) << i;
        slept = p.isAsleep;
    }
    EXPECT_TRUE(slept);

    CharmPhysics q = laidOut();
    // A later resize can bring in a zero size as well, so the raise to one point must hold there
    // too and not only in layout.
    q.resize({800, 600}, 0, 100);
    EXPECT_EQ(q.size, 1);
    q.kick({300, 0}, 2, 1);
    for (int i = 0; i < 120; ++i)
        q.step(1.0 / 60.0);
    EXPECT_TRUE(isFinite(q));
}

TEST(CharmPhysicsOperationsTest, NonFiniteInputsAreIgnored)
{
    const std::function<void(CharmPhysics&)> ops[] = {
        [](CharmPhysics& p) {
            p.layout({kNaN, 900}, 148, 200, 700, {0.02, 0.55});
        },
        [](CharmPhysics& p) {
            p.layout({1440, 900}, kInf, 200, 700, {0.02, 0.55});
        },
        [](CharmPhysics& p) {
            p.layout({1440, 900}, 148, kNaN, 700, {0.02, 0.55});
        },
        [](CharmPhysics& p) {
            p.layout({1440, 900}, 148, 200, -kInf, {0.02, 0.55});
        },
        [](CharmPhysics& p) {
            p.layout({1440, 900}, 148, 200, 700, {kNaN, 0.55});
        },
        [](CharmPhysics& p) {
            p.resize({1440, kInf}, 148, 200);
        },
        [](CharmPhysics& p) {
            p.resize({1440, 900}, kNaN, 200);
        },
        [](CharmPhysics& p) {
            p.resize({1440, 900}, 148, kInf);
        },
        [](CharmPhysics& p) {
            p.setShape({0.02, kNaN});
        },
        [](CharmPhysics& p) { p.moveAnchor(kNaN); },
        [](CharmPhysics& p) {
            p.beginDrag({kNaN, 10});
        },
        [](CharmPhysics& p) {
            p.poke({10, kInf});
        },
        [](CharmPhysics& p) {
            p.kick({kNaN, 0}, 0, 0);
        },
        [](CharmPhysics& p) {
            p.kick({0, 0}, kInf, 0);
        },
        [](CharmPhysics& p) {
            p.kick({0, 0}, 0, kNaN);
        },
    };
    for (std::size_t i = 0; i < std::size(ops); ++i) {
        CharmPhysics p = swinging();
        const auto before = stateDigest(p);
        ops[i](p);
        EXPECT_EQ(stateDigest(p), before) << "operation " << i;
    }
    CharmPhysics p = swinging();
    p.beginDrag(p.c);
    const auto before = stateDigest(p);
    p.drag({kInf, kNaN});
    EXPECT_EQ(stateDigest(p), before);
}

// MARK: random disturbances

namespace {

// One seeded generator supplies all draws of a run, so a seed given in a failure message replays
// the same events. Adding, removing or reordering a draw changes everything that follows it in the
// run.
struct Disturbance {
    std::mt19937_64 rng;
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
};

void expectSound(const CharmPhysics& p, int seed, int frame)
{
    ASSERT_TRUE(isFinite(p)) << "seed " << seed << " frame " << frame;
    ASSERT_EQ(p.xs[0], p.anchor.x) << "seed " << seed << " frame " << frame;
    ASSERT_EQ(p.ys[0], p.anchor.y) << "seed " << seed << " frame " << frame;
    ASSERT_EQ(p.anchor.y, -2);
    const double tether = 1.02 * 2.4 * p.restLength / 12;
    for (int i = 1; i < 13; ++i)
        ASSERT_LE((Vec2{p.xs[i], p.ys[i]} - p.anchor).length(), i * tether * (1 + 1e-9) + 1e-9)
            << "seed " << seed << " frame " << frame << " particle " << i;
    // The leash's hard limit is met to first order: the turn of the body that goes with the correction can
    // carry the loop point around the mass point, so a light, fast charm may end up to twice its loop-to-mass
    // distance beyond the limit (seen with a 10-point charm), never further.
    if (!p.isDragging) {
        ASSERT_LT((p.loopPoint() - p.anchor).length(), 2.4 * p.restLength * 1.05 + 2 * std::abs(p.drop()) + 1)
            << "seed " << seed << " frame " << frame << " rest " << p.restLength << " drop " << p.drop() << " size "
            << p.size;
    }
}

} // namespace

TEST(CharmPhysicsPropertyTest, RandomDisturbancesKeepTheStateSoundAndEndAsleep)
{
    double slowestSleep = 0;
    for (int seed = 1; seed <= 40; ++seed) {
        Disturbance r{std::mt19937_64(seed)};
        CharmPhysics p;
        const Size2 screen = seed % 5 == 0 ? Size2{r.uniform(0, 120), r.uniform(0, 120)}
                                           : Size2{r.uniform(320, 3840), r.uniform(240, 2160)};
        // One draw per statement: argument order is unspecified, and every compiler must run the same cases.
        const double size = r.uniform(0, 400);
        const double cord = r.uniform(0, 900);
        const double anchor = r.uniform(-100, screen.width + 100);
        p.layout(screen, size, cord, anchor, {r.uniform(0, 0.3), r.uniform(0.3, 1)});
        if (seed % 2 == 0)
            p.dropIn();
        double t = 10;
        p.tick(t); // limits hold once a step has run, so the first tick only records its time
        int frame = 0;
        auto frames = [&](int count) {
            for (int i = 0; i < count; ++i, ++frame) {
                p.tick(t += r.uniform(0.012, 0.022));
                expectSound(p, seed, frame);
            }
        };
        for (int event = 0; event < 14; ++event) {
            switch (r.pick(8)) {
            case 0: { // a throw: grab near the charm, swing the hand, let go mid-flight
                p.beginDrag(p.c + Vec2{r.uniform(-0.3, 0.3), r.uniform(-0.3, 0.3)} * p.size);
                const Vec2 aim{r.uniform(-2000, 4000), r.uniform(-500, 3000)};
                for (int i = 0; i < 12; ++i) {
                    p.drag(p.hand + (aim - p.hand) * 0.3);
                    frames(1);
                }
                p.isDragging = false;
                break;
            }
            case 1: // a slow drag to somewhere, released there
                p.beginDrag(p.c);
                for (int i = 0; i < 30; ++i) {
                    p.drag(p.c + Vec2{r.uniform(-50, 50), r.uniform(-50, 50)});
                    frames(1);
                }
                p.isDragging = false;
                break;
            case 2:
                p.performRitual(kCatalogIds[r.pick(std::size(kCatalogIds))]);
                break;
            case 3:
                p.poke(p.c + Vec2{r.uniform(-1, 1), r.uniform(-1, 1)} * p.size);
                break;
            case 4: {
                const Vec2 velocity{r.uniform(-3000, 3000), r.uniform(-3000, 3000)};
                const double spin = r.uniform(-30, 30);
                p.kick(velocity, spin, r.uniform(-40, 40));
            } break;
            case 5: {
                const Size2 area{r.uniform(0, 3840), r.uniform(0, 2160)};
                const double size = r.uniform(0, 400);
                p.resize(area, size, r.uniform(0, 900));
            } break;
            case 6:
                p.moveAnchor(r.uniform(-500, 5000));
                break;
            case 7:
                p.setShape({r.uniform(0, 0.3), r.uniform(0.3, 1)});
                break;
            }
            frames(1 + r.pick(40));
            if (r.pick(6) == 0) // a stall of the frame driver
                t += r.uniform(0.3, 2);
        }

        // Left alone it comes to rest.
        double quiet = 0;
        while (!p.isAsleep && quiet < 60) {
            p.step(1.0 / 60.0);
            quiet += 1.0 / 60.0;
            expectSound(p, seed, frame++);
        }
        EXPECT_TRUE(p.isAsleep) << "seed " << seed << " speed " << ((p.c - p.pc) * 240.0).length() << " yaw " << p.yaw
                                << " size " << p.size << " rest " << p.restLength << " angle " << p.angle;
        slowestSleep = std::max(slowestSleep, quiet);
    }
    EXPECT_LT(slowestSleep, 45.0);
    std::cout << "slowest return to sleep: " << slowestSleep << " s\n";
}

// A far anchor jump and a shrink to a tiny charm mid-swing used to leave the body turning by several full
// turns per substep, a spin the solvers cannot see and the damping never ends.
TEST(CharmPhysicsPropertyTest, ViolentRelayoutOfASmallCharmStillComesToRest)
{
    for (double tiny : {2.0, 5.5, 12.0}) {
        CharmPhysics p;
        p.layout({3000, 1500}, 120, 580, 300, {0.21, 0.8});
        p.kick({2500, -800}, 8, 0);
        for (int i = 0; i < 10; ++i)
            p.step(1.0 / 60.0);
        p.moveAnchor(2900);
        p.step(1.0 / 60.0);
        // The width is chosen so that the limit of 0.42 of it equals the wanted size: for 2 points
        // the canvas is about 4.76 wide, and 0.42 * 4.76 gives 2.
        p.resize({tiny / 0.42, 3000}, 200, 10);
        for (int i = 0; i < 20; ++i)
            p.step(1.0 / 60.0);
        p.resize({2000, 1200}, 275, 180);
        double quiet = 0;
        while (!p.isAsleep && quiet < 60) {
            p.step(1.0 / 60.0);
            quiet += 1.0 / 60.0;
            // 500 radians per second is about 2.1 per substep, less than half a turn. A full turn
            // per substep would be about 1508, and two positions one turn apart look the same to
            // the solvers.
            ASSERT_LT(std::abs(p.angle - p.pAngle) * 240, 500) << tiny;
        }
        EXPECT_TRUE(p.isAsleep) << tiny;
        EXPECT_TRUE(isFinite(p));
    }
}

TEST(CharmPhysicsPropertyTest, HugeFiniteInputsStayFinite)
{
    CharmPhysics p;
    // 1e300 is finite, but its square overflows to infinity, and a difference of two infinities is
    // NaN. Any length or product taken without a limit would show up here.
    p.layout({1e300, 1e300}, 1e300, 1e300, 1e300, {0.02, 0.55});
    EXPECT_TRUE(isFinite(p));
    p.kick({1e300, -1e300}, 1e300, 1e300);
    p.beginDrag({-1e300, 1e300});
    p.drag({1e300, 1e300});
    for (int i = 0; i < 120; ++i) {
        p.step(1.0 / 60.0);
        ASSERT_TRUE(isFinite(p)) << i;
    }
    p.isDragging = false;
    // The second value is below the first, so the drop is negative as well as huge, and the
    // charm's loop point lies on the other side of its mass point.
    p.setShape({1e300, -1e300});
    p.poke({1e300, 0});
    for (int i = 0; i < 120; ++i)
        p.step(1.0 / 60.0);
    EXPECT_TRUE(isFinite(p));
    EXPECT_EQ(p.xs[0], p.anchor.x);
}

// A grab: the grabbed point of the charm follows the hand, closing most of the gap within half a second (the
// cord pulls back on a hand below the charm), and is held there while the hand keeps still.
TEST(CharmPhysicsOperationsTest, AGrabPullsTheGrabbedPointTowardTheHand)
{
    const Vec2 moves[] = {{120, -40}, {-150, 30}, {0, 90}, {60, 60}};
    for (const Vec2 move : moves) {
        CharmPhysics p;
        p.layout({1440, 900}, 148, 220, 700, {0.05, 0.6});
        p.settle();
        const Vec2 grab = p.c + Vec2{10, 20};
        p.beginDrag(grab);
        const Vec2 hand = grab + move;
        p.drag(hand);
        const auto gap = [&] {
            const double cs = std::cos(p.angle), sn = std::sin(p.angle);
            const Vec2 grabbed =
                p.c + Vec2{p.grabLocal.x * cs - p.grabLocal.y * sn, p.grabLocal.x * sn + p.grabLocal.y * cs};
            return (grabbed - hand).length();
        };
        const double start = gap();
        double previous = start;
        int closer = 0;
        for (int frame = 0; frame < 30; ++frame) {
            p.step(1.0 / 60.0);
            closer += gap() < previous ? 1 : 0;
            previous = gap();
        }
        SCOPED_TRACE(::testing::Message() << move.x << "," << move.y);
        EXPECT_GE(closer, 5);
        EXPECT_LT(gap(), 0.3 * start);
        EXPECT_TRUE(p.isDragging);
    }
}

TEST(CharmPhysicsPropertyTest, StepsOfADraggedCharmAreRepeatableAndCopiesIndependent)
{
    const CharmPhysics a = velmora::testing::runScriptedCharm();
    const CharmPhysics b = velmora::testing::runScriptedCharm();
    EXPECT_EQ(stateDigest(a), stateDigest(b));
    EXPECT_FALSE(a.isAsleep && a.c == CharmPhysics{}.c); // the script really moved it
    // The digest is printed so the benchmark binary of the release build can be compared with it.
    std::cout << "scripted charm digest: " << velmora::testing::digestText(stateDigest(a)) << "\n";
    // Pinned to the value computed once: any change to a constant, a pass count or a term of the solvers moves
    // it. A deliberate change of the physics updates this value with the reason in its commit.
    EXPECT_EQ(velmora::testing::digestText(stateDigest(a)), kScriptedCharmDigest);

    CharmPhysics copy = a;
    // Disturbs the copy and then checks that the original still matches the second run, so the two
    // share no state.
    copy.kick({100, 0}, 0, 0);
    copy.step(0.05);
    EXPECT_EQ(stateDigest(a), stateDigest(b));
    EXPECT_NE(stateDigest(copy), stateDigest(a));
}

// MARK: ritual table

TEST(CharmPhysicsRitualTest, NamedRowsAndFamilies)
{
    struct Row {
        const char* id;
        RitualImpulse impulse;
    };
    // The values are sideways speed, vertical speed, spin and twist, before any mirroring.
    // Negative vertical values lift the charm, so "scarab" jumps up at 620 without moving
    // sideways. Ids of one family repeat the same values, such as "giftBox", "candyCane" and
    // "snowGlobe".
    const Row rows[] = {
        {"nazar", {0, -120, 0, 16}},
        {"horseshoe", {0, -160, 0, 12}},
        {"drishtiBommai", {-380, -80, -1.4, 2}},
        {"scarab", {0, -620, 0, 6}},
        {"windBell", {520, 0, 3.0, 2}},
        {"mochiCat", {220, -80, 2.2, 3}},
        {"shuriken", {0, -240, 0, 22}},
        {"chakri", {520, -100, 3.4, 16}},
        {"rollCaps", {420, -120, 2.8, 12}},
        {"skyBurst", {0, -400, 0, 14}},
        {"strawHat", {0, -260, 0, 18}},
        {"katana", {320, -120, 2.4, 3}},
        {"krathong", {60, -260, 0.3, 3}},
        {"candleLantern", {90, -100, 0.35, 4}},
        {"chochin", {100, -90, 0.4, 4}},
        {"hoiAnLantern", {120, -110, 0.5, 4}},
        {"giftBox", {0, -330, 0.45, 6}},
        {"candyCane", {0, -330, 0.45, 6}},
        {"snowGlobe", {0, -330, 0.45, 6}},
        {"seaOtter", {-260, -140, -1.8, 5}},
        {"axolotl", {-260, -180, -1.8, 7}},
        {"aries", {420, -180, 2.2, 5}},
        {"gemini", {360, -200, 2.4, 8}},
        {"cancer", {-300, -160, -1.6, 7}},
        {"leo", {440, -220, 2.6, 5}},
        {"scorpio", {-420, -180, -2.2, 6}},
        {"aquarius", {-340, -220, -2.0, 9}},
        {"pisces", {0, -380, 0, 12}},
        {"windChime", {200, -110, 1.3, 4}},
        {"kumihimoTassel", {200, -110, 1.3, 4}},
        {"loveLock", {200, -110, 1.3, 4}},
        {"crimsonTrackCar", {360, -140, 2.2, 4}},
        {"pearlElectric", {360, -140, 2.2, 4}},
        {"dumpling", {0, -420, 0, 6}},
        {"hedgehog", {0, -420, 0, 6}},
        {"jackOLantern", {260, -160, 1.8, 4}},
        {"planetMoon", {0, -360, 0, 10}},
        {"macaron", {0, -360, 0, 10}},
        {"makeTodayCount", {0, -280, 0, 16}},
        {"jalebi", {0, -280, 0, 16}},
        {"initialA", {110, -270, 0.5, 6}},
        {"initialM", {110, -270, 0.5, 6}},
        {"initialZ", {110, -270, 0.5, 6}},
        {"dandiya", {360, -200, 2.4, 5}},
        // Our catalog's charms that the common rows cover by what they are.
        {"daruma", {0, -300, 0, 10}},
        {"emoji", {0, -280, 0, 16}},
        {"photo", {200, -110, 1.3, 4}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CharmPhysics::ritual(row.id), row.impulse) << row.id;
}

TEST(CharmPhysicsRitualTest, UnknownIdsGetTheDefaultRowCaseSensitively)
{
    const RitualImpulse fallback{440, -100, 1.2, 4};
    for (const char* id :
         {"", "Nazar", "NAZAR", "initiala", "initial", "initialAA", "nazar ", " nazar", "windchime", "someNewCharm"})
        EXPECT_EQ(CharmPhysics::ritual(id), fallback) << '"' << id << '"';
    EXPECT_EQ(CharmPhysics::ritual(std::string_view("nazar\0x", 7)), fallback);
}

TEST(CharmPhysicsRitualTest, EveryCatalogCharmHasItsOwnRow)
{
    const RitualImpulse fallback{440, -100, 1.2, 4};
    for (const char* id : kCatalogIds) {
        const RitualImpulse r = CharmPhysics::ritual(id);
        EXPECT_NE(r, fallback) << id;
        // Where a ritual both pushes sideways and spins, the two must have the same sign, so that
        // mirroring flips them together. "snowGlobe" spins without a sideways push and is exempt.
        EXPECT_TRUE(r.spin == 0 || (r.spin > 0) == (r.vx > 0) || r.vx == 0) << id;
    }
    // windBell pushes sideways without lifting.
    EXPECT_EQ(CharmPhysics::ritual("windBell").vy, 0);
}
