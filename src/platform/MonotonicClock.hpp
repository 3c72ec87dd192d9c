#pragma once

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora {

// Seconds on the monotonic clock since boot; always above 0. Frame times use only its differences.
double monotonicSeconds();

// Wall-clock time, injectable so tests can set the hour.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    static std::shared_ptr<Clock> system();
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start) : now_(std::move(start)) {}
    QDateTime now() const override { return now_; }
    void set(QDateTime t) { now_ = std::move(t); }
    // A non-finite step is ignored; steps are held to about a million years either way.
    void advance(double seconds)
    {
        if (!std::isfinite(seconds))
            return;
        now_ = now_.addMSecs(static_cast<qint64>(std::clamp(seconds, -maxStepSeconds, maxStepSeconds) * 1000.0));
    }

private:
    static constexpr double maxStepSeconds = 3.2e13;
    QDateTime now_;
};

} // namespace velmora
