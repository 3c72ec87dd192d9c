/*
 * Integrates a damped spring in short substeps and drives it from a 16 ms timer. moveTo() sets the
 * target and starts the timer and the clock together; tick() feeds the measured time into step(),
 * emits changed and stops the timer once the spring rests. A new target in mid-move keeps the
 * current velocity.
 */
#include "ui/SpringMotion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {
constexpr double kMaxGapSeconds = 0.25;
constexpr double kSubstepSeconds = 1.0 / 240.0;
constexpr double kRestDistance = 0.0005;
constexpr double kRestSpeed = 0.005;
} // namespace

Spring::Spring(double response, double dampingFraction, double value) : value_(value), target_(value)
{
    const double r = std::isfinite(response) && response > 0.01 ? response : 0.01;
    const double z = std::isfinite(dampingFraction) ? std::max(0.0, dampingFraction) : 1.0;
    // A response of 0.5 gives an omega of about 12.57, a stiffness of about 157.9 and, at a
    // fraction of 1, a damping of about 25.1.
    const double omega = 2.0 * std::numbers::pi / r;
    stiffness_ = omega * omega;
    damping_ = 2.0 * z * omega;
}

bool Spring::settled() const
{
    return std::abs(value_ - target_) < kRestDistance && std::abs(velocity_) < kRestSpeed;
}

void Spring::jump(double value)
{
    value_ = value;
    target_ = value;
    velocity_ = 0.0;
}

void Spring::step(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    double left = std::min(seconds, kMaxGapSeconds);
    while (left > 0) {
        const double dt = std::min(left, kSubstepSeconds);
        const double accel = -stiffness_ * (value_ - target_) - damping_ * velocity_;
        // The value moves with the velocity just updated; with the old one a stiff spring would
        // gain energy.
        velocity_ += accel * dt;
        value_ += velocity_ * dt;
        left -= dt;
    }
    if (settled())
        jump(target_);
}

SpringMotion::SpringMotion(double response, double dampingFraction, double value, QObject* parent)
    : QObject(parent), spring_(response, dampingFraction, value)
{
    timer_.setInterval(16);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SpringMotion::tick);
}

void SpringMotion::moveTo(double target, bool animated)
{
    if (!animated) {
        timer_.stop();
        spring_.jump(target);
        emit changed(spring_.value());
        return;
    }
    spring_.setTarget(target);
    if (spring_.settled()) {
        spring_.jump(target);
        return;
    }
    if (!timer_.isActive()) {
        // The clock starts only from idle, so a new target in mid-move loses no elapsed time.
        clock_.start();
        timer_.start();
    }
}

void SpringMotion::tick()
{
    spring_.step(clock_.restart() / 1000.0);
    if (spring_.settled())
        timer_.stop();
    emit changed(spring_.value());
}

} // namespace velmora
