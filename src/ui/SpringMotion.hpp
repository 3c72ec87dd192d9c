#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace velmora {

// A value that follows its target like a damped spring of unit mass, described the way the interface
// describes its motion: the response (the period of the undamped spring, seconds) and the damping fraction
// (1 = critical, below 1 overshoots). Plain value; stepping is up to the owner.
class Spring {
public:
    Spring(double response, double dampingFraction, double value = 0.0);

    double value() const { return value_; }
    double target() const { return target_; }
    bool settled() const;

    void setTarget(double target) { target_ = target; }
    // Puts the value at the target at once, at rest.
    void jump(double value);
    // Advances by `seconds` (non-finite or negative: nothing; long gaps are cut to a quarter second).
    void step(double seconds);

private:
    double stiffness_;
    double damping_;
    double value_;
    double target_;
    double velocity_ = 0.0;
};

// A spring driven by the frame timer while it moves; `changed` after each step and after a jump.
class SpringMotion : public QObject {
    Q_OBJECT
public:
    SpringMotion(double response, double dampingFraction, double value, QObject* parent = nullptr);

    double value() const { return spring_.value(); }
    double target() const { return spring_.target(); }
    bool isMoving() const { return timer_.isActive(); }

    // Moves to `target`, animated or at once.
    void moveTo(double target, bool animated);

signals:
    void changed(double value);

private:
    void tick();

    Spring spring_;
    QTimer timer_;
    QElapsedTimer clock_;
};

} // namespace velmora
