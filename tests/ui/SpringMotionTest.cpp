/*
 * Checks spring motion at two levels. The first two tests step a bare Spring by hand, so their
 * results depend on no clock; the last runs a SpringMotion under the event loop and counts its
 * change signals.
 */
#include "ui/SpringMotion.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;

namespace {
// Steps a spring from 0 to 1 for `seconds`; answers the largest value it reached.
double peak(Spring& s, double seconds)
{
    s.setTarget(1);
    double top = 0;
    for (double t = 0; t < seconds; t += 1.0 / 60) {
        s.step(1.0 / 60);
        top = std::max(top, s.value());
    }
    return top;
}
} // namespace

TEST(SpringMotionTest, DampingDecidesTheOvershootAndEverySpringSettles)
{
    Spring bouncy(0.5, 0.5);
    Spring firm(0.5, 0.85);
    Spring critical(0.5, 1.0);
    EXPECT_GT(peak(bouncy, 3), 1.1);
    const double firmPeak = peak(firm, 3);
    EXPECT_GT(firmPeak, 1.0);
    EXPECT_LT(firmPeak, 1.05);
    // The 1e-9 leaves room for rounding only; a damping of 1.0 may not pass the target.
    EXPECT_LE(peak(critical, 3), 1.0 + 1e-9);
    for (Spring* s : {&bouncy, &firm, &critical}) {
        EXPECT_TRUE(s->settled());
        EXPECT_DOUBLE_EQ(s->value(), 1.0);
    }
}

TEST(SpringMotionTest, BadStepsAndJumps)
{
    Spring s(0.5, 0.85);
    s.setTarget(1);
    s.step(std::nan(""));
    s.step(-1);
    // The target is already 1, so a value still at 0 shows that neither NaN nor a negative step
    // moved the spring.
    EXPECT_EQ(s.value(), 0);
    // A long gap counts as a quarter second at most.
    s.step(100);
    EXPECT_LT(s.value(), 1.2);
    EXPECT_FALSE(s.settled());
    s.jump(0.3);
    EXPECT_TRUE(s.settled());
    EXPECT_EQ(s.target(), 0.3);
}

TEST(SpringMotionTest, MotionRunsOnlyWhileMoving)
{
    SpringMotion motion(0.2, 1.0, 0.0);
    QSignalSpy changes(&motion, &SpringMotion::changed);
    motion.moveTo(1, false);
    EXPECT_EQ(motion.value(), 1);
    EXPECT_FALSE(motion.isMoving());
    EXPECT_EQ(changes.count(), 1);

    motion.moveTo(0, true);
    EXPECT_TRUE(motion.isMoving());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !motion.isMoving(); }, 3000));
    EXPECT_EQ(motion.value(), 0);
    // The count includes the one signal from the unanimated move, so the animated one must add at
    // least three.
    EXPECT_GT(changes.count(), 3);
}
