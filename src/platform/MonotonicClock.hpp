#pragma once

#include <QDateTime>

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
    void advance(double seconds) { now_ = now_.addMSecs(static_cast<qint64>(seconds * 1000.0)); }

private:
    QDateTime now_;
};

} // namespace velmora
