/*
 * Checks that the process clock gives positive seconds that do not decrease, and that the manual
 * clock moves by the given seconds in either direction but ignores a step that is not finite.
 */
#include "platform/MonotonicClock.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;

namespace {
const QDateTime kStart(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
} // namespace

TEST(MonotonicClockTest, TimeIsPositiveAndNeverGoesBack)
{
    const double a = monotonicSeconds();
    const double b = monotonicSeconds();
    EXPECT_GT(a, 0.0);
    EXPECT_GE(b, a);
}

TEST(MonotonicClockTest, ManualClockAdvancesByFiniteStepsOnly)
{
    ManualClock clock(kStart);
    clock.advance(1.5);
    EXPECT_EQ(clock.now(), kStart.addMSecs(1500));
    clock.advance(-1.5);
    EXPECT_EQ(clock.now(), kStart);
    for (double step : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()}) {
        clock.advance(step);
        EXPECT_EQ(clock.now(), kStart) << step;
    }
    // A step too large for the millisecond count is held to the limit instead of overflowing it.
    clock.advance(1e300);
    // A thousand years is about 3.2e13 ms, far below the 9.2e18 a signed 64-bit count holds, so
    // the exact limit stays open here.
    EXPECT_GT(clock.now(), kStart.addYears(1000));
}
