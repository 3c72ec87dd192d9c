#pragma once

#include "overlay/RitualImpulse.hpp"
#include "overlay/Vec2.hpp"
#include "services/CharmShape.hpp"

#include <array>
#include <string_view>

namespace velmora {

// One hung charm: a 13-particle cord pinned at the anchor, a rigid body tied to its end, a leash, a grab
// and a yaw spring, stepped in fixed 1/240 s substeps with position-based dynamics. Plain value: the owner
// mutates it where it lives; stepping never allocates. Velocities are implicit ((pos - prev) * 240).
class CharmPhysics {
public:
    static constexpr int particleCount = 13;
    static constexpr int segmentCount = particleCount - 1;

    Vec2 anchor{700, -2};
    double size = 148;
    double restLength = 150;
    CharmShape shape{0.02, 0.55};
    bool isDragging = false;
    bool isAsleep = true;
    double angle = 0;
    double yaw = 0;
    double yawVelocity = 0;
    double ritualElapsed = 100;
    std::array<double, particleCount> xs{};
    std::array<double, particleCount> ys{};
    std::array<double, particleCount> pxs{};
    std::array<double, particleCount> pys{};
    std::array<double, segmentCount> lambdas{};
    Vec2 c;
    Vec2 pc;
    double pAngle = 0;
    Vec2 grabLocal;
    Vec2 target;
    double grabAngle = 0;
    double cordLambda = 0;
    double reach = 0;
    Vec2 hand;
    Vec2 handNow;
    double carry = 0;
    double calm = 0;
    double lastTickTime = 0;
    Rect2 bounds{{0, 0}, {1440, 900}};

    static const double ropeDamping;
    static const double bodyDamping;
    static const double spinDamping;
    static const double heldTwistDamping;

    CharmPhysics() = default;

    // Stepping.
    void step(double dt);
    void tick(double time);
    bool isStill() const { return isAsleep && ritualElapsed >= 1.8 && !isDragging; }
    std::array<Vec2, particleCount> ropePoints() const;

    // Geometry read by the drawing and the hit tests.
    double drop() const { return (shape.massY - shape.loopY) * size; }
    Vec2 loopPoint() const;

    // Set-up and disturbances.
    void settle();
    void layout(Size2 canvasSize, double size, double cordLength, double anchorX, CharmShape shape);
    void resize(Size2 canvasSize, double size, double cordLength);
    void setShape(CharmShape shape);
    void moveAnchor(double x);
    void beginDrag(Vec2 p);
    void drag(Vec2 p);
    void poke(Vec2 p);
    void dropIn();
    void kick(Vec2 velocity, double spin, double twist);
    void performRitual(std::string_view charmId);

    // The ritual push of a charm, by its raw id (case-sensitive); unknown ids get the default row.
    static RitualImpulse ritual(std::string_view charmId);

private:
    void substep();
    void solveRope();
    void solvePin();
    void solveCord();
    double solveMouse(double m);
    void dampStretch();
    void wake();
};

} // namespace velmora
