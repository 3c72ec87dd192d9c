/*
 * Reads monotonic time as seconds and hands out one shared wall clock that reports UTC.
 */
#include "platform/MonotonicClock.hpp"

#include <time.h>

namespace velmora {

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const double s = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    // A zero reading becomes one nanosecond, which keeps the result above 0.
    return s > 0.0 ? s : 1e-9;
}

namespace {
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};
} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace velmora
