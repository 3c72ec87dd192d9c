#include "overlay/CharmPhysics.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double kDt = 1.0 / 240.0;
constexpr double kDt2 = kDt * kDt;
constexpr double kGravityStep = 4200.0 * kDt2;
constexpr int kIterations = 6;
constexpr double kParticleInvMass = 25.0;
constexpr double kSegmentAlpha = 1e-6 / kDt2;
// Segment solve denominators: w(k) + w(k+1) + alpha, where particle 0 is pinned (weight 0).
constexpr double kFirstSegmentInvDenominator = 1.0 / (kParticleInvMass + kSegmentAlpha);
constexpr double kSegmentInvDenominator = 1.0 / (2 * kParticleInvMass + kSegmentAlpha);
constexpr double kFirstSegmentGain = kParticleInvMass * kFirstSegmentInvDenominator;
constexpr double kSegmentGain = kParticleInvMass * kSegmentInvDenominator;
// Segments shorter than 1e-6 are skipped (compared squared, before the square root).
constexpr double kMinSegmentSquared = 1e-12;
constexpr double kLeashAlpha = 0.004 / kDt2;
constexpr double kGrabAlpha = 8e-5 / kDt2;
constexpr double kLeashLimit = 2.4;
constexpr double kTetherSlack = 1.02;
constexpr double kGrabAnglePull = 0.12;
constexpr double kFrameCap = 0.1;

// The body turns at most half a radian per substep (120 rad/s, far above any throw or ritual). A projection
// against a large gap on a small charm can otherwise leave several turns per substep in (angle - pAngle),
// which the solvers only see modulo a full turn: the charm then spins for ever and never sleeps.
constexpr double kMaxTurnPerSubstep = 0.5;

// Outside numbers (screen sizes, pointer points, effect kicks) are clamped to this magnitude so that no
// product or square in the solvers can overflow.
constexpr double kInputLimit = 1e6;

bool finite(double v)
{
    return std::isfinite(v);
}

double clampInput(double v)
{
    return std::clamp(v, -kInputLimit, kInputLimit);
}

Vec2 clampInput(Vec2 p)
{
    return {clampInput(p.x), clampInput(p.y)};
}

// Loop and mass heights are fractions of the art square; anything else would put the loop point outside it.
CharmShape clampShape(CharmShape s)
{
    return {std::clamp(s.loopY, 0.0, 1.0), std::clamp(s.massY, 0.0, 1.0)};
}

bool finite(CharmShape s)
{
    return finite(s.loopY) && finite(s.massY);
}

// The charm's side: never 0, since the body's inertia and the pin solve divide by it.
double charmSide(Size2 canvas, double requested)
{
    return std::max(1.0, std::min(0.45 * canvas.height, std::min(0.42 * canvas.width, requested)));
}

double inertiaOf(double size)
{
    const double k = 0.3 * size;
    return k * k;
}

} // namespace

const double CharmPhysics::ropeDamping = std::exp(-3.0 / 240.0);
const double CharmPhysics::bodyDamping = std::exp(-0.5 / 240.0);
const double CharmPhysics::spinDamping = std::exp(-1.4 / 240.0);
const double CharmPhysics::heldTwistDamping = std::exp(-10.0 / 240.0);

Vec2 CharmPhysics::loopPoint() const
{
    const double d = drop();
    return {c.x + d * std::sin(angle), c.y - d * std::cos(angle)};
}

std::array<Vec2, CharmPhysics::particleCount> CharmPhysics::ropePoints() const
{
    std::array<Vec2, particleCount> points;
    for (int i = 0; i < particleCount - 1; ++i)
        points[i] = {xs[i], ys[i]};
    points[particleCount - 1] = loopPoint();
    return points;
}

// MARK: stepping

void CharmPhysics::step(double dt)
{
    if (!(dt > 0) || !finite(dt))
        return;
    const double h = std::min(dt, kFrameCap);
    ritualElapsed += h;
    if (isAsleep)
        return;

    carry += h;
    const int n = static_cast<int>(carry / kDt);
    if (n > 0) {
        // The hand glides from where it was to the latest pointer target in even increments.
        const Vec2 start = hand;
        for (int k = 1; k <= n; ++k) {
            carry -= kDt;
            handNow = start + (target - start) * (static_cast<double>(k) / n);
            substep();
        }
        hand = target;
    }

    const double w = (angle - pAngle) * 240.0;
    const double spin = 0.3 * size;
    double energy = ((c - pc) * 240.0).lengthSquared() + spin * spin * w * w + 100.0 * yawVelocity * yawVelocity;
    for (int i = 1; i < particleCount; ++i) {
        const double vx = (xs[i] - pxs[i]) * 240.0;
        const double vy = (ys[i] - pys[i]) * 240.0;
        energy += 0.04 * (vx * vx + vy * vy);
    }
    if (!isDragging && energy < 6 && std::abs(yaw) < 0.01) {
        calm += dt;
        if (calm > 0.35)
            isAsleep = true;
    } else {
        calm = 0;
    }
}

void CharmPhysics::tick(double time)
{
    if (!finite(time))
        return;
    if (lastTickTime > 0) {
        const double gap = time - lastTickTime;
        step(gap > 0.25 ? 1.0 / 60.0 : gap);
    }
    lastTickTime = time;
}

void CharmPhysics::substep()
{
    for (int i = 1; i < particleCount; ++i) {
        const double x = xs[i], y = ys[i];
        const double px = pxs[i], py = pys[i];
        pxs[i] = x;
        pys[i] = y;
        xs[i] = x + (x - px) * ropeDamping;
        ys[i] = y + (y - py) * ropeDamping + kGravityStep;
    }

    const double vx0 = c.x - pc.x;
    const Vec2 oldPc = pc;
    const double oldPAngle = pAngle;
    pc = c;
    pAngle = angle;
    c.x += (c.x - oldPc.x) * bodyDamping;
    c.y += (c.y - oldPc.y) * bodyDamping + kGravityStep;
    angle += std::clamp(angle - oldPAngle, -kMaxTurnPerSubstep, kMaxTurnPerSubstep) * spinDamping;

    lambdas.fill(0);
    cordLambda = 0;
    double m = 0;
    for (int it = 0; it < kIterations; ++it) {
        solveRope();
        solvePin();
        solveCord();
        if (isDragging)
            m = solveMouse(m);
    }

    double w = yawVelocity;
    if (isDragging) {
        w *= heldTwistDamping;
    } else {
        dampStretch();
    }
    const double ax = ((c.x - pc.x) - vx0) / kDt2;
    yawVelocity = w + kDt * (-0.55 * w - 6.3 * yaw + 0.00045 * ax);
    yaw += yawVelocity * kDt;
}

void CharmPhysics::solveRope()
{
    // The segments form one dependent chain (each starts from the particle the one before it just moved),
    // so the work after the square root is kept to one multiply and one add per coordinate:
    //   dl = (rest - alpha lambda - len) / D,   p(k+1) += d * (25 dl / len),   p(k) -= the same,
    // with 25 dl / len = q len - c, q = c (rest - alpha lambda) / len^2 and c = 25 / D. The reciprocal of
    // len^2 is divided out while the square root runs, and the multiplier's own update is off the chain.
    const double rest = restLength / segmentCount;
    double x0 = xs[0], y0 = ys[0];
    {
        double x1 = xs[1], y1 = ys[1];
        const double dx = x1 - x0, dy = y1 - y0;
        const double d2 = dx * dx + dy * dy;
        if (d2 >= kMinSegmentSquared) {
            const double r = rest - kSegmentAlpha * lambdas[0];
            const double q = kFirstSegmentGain * r / d2;
            const double len = std::sqrt(d2);
            lambdas[0] += (r - len) * kFirstSegmentInvDenominator;
            x1 = (x1 - kFirstSegmentGain * dx) + (dx * q) * len;
            y1 = (y1 - kFirstSegmentGain * dy) + (dy * q) * len;
        }
        x0 = x1;
        y0 = y1;
    }
    for (int k = 1; k < segmentCount; ++k) {
        double x1 = xs[k + 1], y1 = ys[k + 1];
        const double dx = x1 - x0, dy = y1 - y0;
        const double d2 = dx * dx + dy * dy;
        if (d2 >= kMinSegmentSquared) {
            const double r = rest - kSegmentAlpha * lambdas[k];
            const double q = kSegmentGain * r / d2;
            const double len = std::sqrt(d2);
            lambdas[k] += (r - len) * kSegmentInvDenominator;
            const double qx = dx * q, qy = dy * q;
            x0 = (x0 + kSegmentGain * dx) - qx * len;
            y0 = (y0 + kSegmentGain * dy) - qy * len;
            x1 = (x1 - kSegmentGain * dx) + qx * len;
            y1 = (y1 - kSegmentGain * dy) + qy * len;
        }
        xs[k] = x0;
        ys[k] = y0;
        x0 = x1;
        y0 = y1;
    }
    xs[segmentCount] = x0;
    ys[segmentCount] = y0;
}

void CharmPhysics::solvePin()
{
    const int last = particleCount - 1;
    const Vec2 loop = loopPoint();
    const Vec2 d{loop.x - xs[last], loop.y - ys[last]};
    const double m = d.length();
    if (m < 1e-9)
        return;
    const Vec2 n = d / m;
    const Vec2 r = loop - c;
    const double cr = r.x * n.y - r.y * n.x;
    const double inertia = inertiaOf(size);
    const double step = m / (kParticleInvMass + 1.0 + cr * cr / inertia);
    xs[last] += n.x * kParticleInvMass * step;
    ys[last] += n.y * kParticleInvMass * step;
    c -= n * step;
    angle -= cr * step / inertia;
}

void CharmPhysics::solveCord()
{
    const Vec2 loop = loopPoint();
    const Vec2 d = loop - anchor;
    const double dist = d.length();
    const double ratio = dist / restLength;
    const double f = ratio <= 1 ? 1.0 : std::min(kLeashLimit, ratio);
    const double seg = (restLength / segmentCount) * f * kTetherSlack;
    for (int i = 1; i < particleCount; ++i) {
        const double vx = xs[i] - anchor.x, vy = ys[i] - anchor.y;
        const double limit = i * seg;
        const double len2 = vx * vx + vy * vy;
        if (len2 > limit * limit) {
            const double s = limit / std::sqrt(len2);
            xs[i] = anchor.x + vx * s;
            ys[i] = anchor.y + vy * s;
        }
    }

    if (dist - restLength <= 0)
        return;
    const Vec2 n = d / dist;
    const Vec2 r = loop - c;
    const double cr = r.x * n.y - r.y * n.x;
    const double inertia = inertiaOf(size);
    const double wsum = 1.0 + cr * cr / inertia;
    const double soft = ((dist - restLength) - kLeashAlpha * cordLambda) / (kLeashAlpha + wsum);
    const double hard = (dist - kLeashLimit * restLength) / wsum;
    cordLambda += soft;
    const double corr = std::max(soft, hard);
    c -= n * corr;
    angle -= corr * cr / inertia;
}

double CharmPhysics::solveMouse(double m)
{
    const double cs = std::cos(angle), sn = std::sin(angle);
    const Vec2 r{grabLocal.x * cs - grabLocal.y * sn, grabLocal.x * sn + grabLocal.y * cs};
    const Vec2 grabbed = c + r;
    const Vec2 d = grabbed - handNow;
    const double h = d.length();
    if (h < 1e-9)
        return m;
    const Vec2 n = d / h;
    const double cr = r.x * n.y - r.y * n.x;
    const double inertia = inertiaOf(size);
    const double wsum = 1.0 + cr * cr / inertia;
    const double dl = (-h - kGrabAlpha * m) / (wsum + kGrabAlpha);
    c += n * dl;
    const double turned = angle + cr * dl / inertia;
    angle = turned + (grabAngle - turned) * kGrabAnglePull;
    return m + dl;
}

void CharmPhysics::dampStretch()
{
    const Vec2 d = loopPoint() - anchor;
    const double dist = d.length();
    if (dist <= restLength)
        return;
    const double s = dist / restLength - 1.0;
    const double f = std::exp(-std::min(1.0, 20.0 * s) * (1.0 + 4.0 * s) / 15.0);
    const Vec2 n = d / dist;
    const double vr = (c - pc).dot(n);
    pc += n * (vr * (1.0 - f));
}

// MARK: operations

void CharmPhysics::wake()
{
    isAsleep = false;
    calm = 0;
}

void CharmPhysics::settle()
{
    const double seg = restLength / segmentCount;
    for (int i = 0; i < particleCount; ++i) {
        xs[i] = pxs[i] = anchor.x;
        ys[i] = pys[i] = anchor.y + i * seg;
    }
    c = pc = {anchor.x, anchor.y + restLength + drop()};
    pAngle = 0;
    isDragging = false;
    angle = yaw = yawVelocity = 0;
    ritualElapsed = 100;

    for (int i = 0; i < 360; ++i)
        substep();

    // A perfectly straight cord looks drawn with a ruler; a tenth of a point of waviness reads as thread.
    for (int i = 1; i < particleCount - 1; ++i)
        xs[i] += 0.15 * std::sin(2.4 * i);

    pxs = xs;
    pys = ys;
    pc = c;
    pAngle = angle;
    isAsleep = true;
    carry = calm = 0;
    lastTickTime = 0;
}

void CharmPhysics::layout(Size2 canvasSize, double requestedSize, double cordLength, double anchorX,
                          CharmShape newShape)
{
    if (!canvasSize.isFinite() || !finite(requestedSize) || !finite(cordLength) || !finite(anchorX)
        || !finite(newShape))
        return;
    const Size2 canvas{clampInput(canvasSize.width), clampInput(canvasSize.height)};
    shape = clampShape(newShape);
    const double s = charmSide(canvas, clampInput(requestedSize));
    size = s;
    const double d = drop();
    const double mx = 0.36 * s + 6;
    const double top = 0.4 * d - 2;
    const double bottom = canvas.height - (0.97 - shape.massY) * s - 6;
    bounds = {{mx, top}, {std::max(1.0, canvas.width - 2 * mx), std::max(1.0, bottom - top)}};
    anchor = {std::min(canvas.width - mx, std::max(mx, clampInput(anchorX))), -2};
    restLength = std::min(std::max(bottom - d - 2, 24.0), std::max(24.0, clampInput(cordLength)));
    settle();
}

void CharmPhysics::resize(Size2 canvasSize, double requestedSize, double cordLength)
{
    if (!canvasSize.isFinite() || !finite(requestedSize) || !finite(cordLength))
        return;
    const Size2 canvas{clampInput(canvasSize.width), clampInput(canvasSize.height)};
    const double s = charmSide(canvas, clampInput(requestedSize));
    size = s;
    const double d = drop();
    const double mx = 0.36 * s + 6;
    const double bottom = canvas.height - (0.97 - shape.massY) * s - 6;
    bounds.origin = {mx, anchor.y + 0.4 * d};
    bounds.size = {std::max(1.0, canvas.width - 2 * mx), std::max(1.0, bottom - bounds.origin.y)};
    anchor.x = std::min(canvas.width - mx, std::max(anchor.x, mx));
    xs[0] = pxs[0] = anchor.x;

    const double newRest = std::min(std::max(bottom - anchor.y - d - 4, 24.0), std::max(24.0, clampInput(cordLength)));
    // A longer cord drops the charm, a shorter one jerks it up; tiny changes pass without a jolt.
    const double u = std::clamp(0.06 * (newRest - restLength), -1.5, 1.5);
    restLength = newRest;
    if (std::abs(u) > 0.01) {
        pc.y -= u;
        for (int i = 1; i < particleCount; ++i)
            pys[i] -= u * i / segmentCount;
    }
    wake();
}

void CharmPhysics::setShape(CharmShape newShape)
{
    if (!finite(newShape))
        return;
    const Vec2 loop = loopPoint();
    shape = clampShape(newShape);
    const double d = drop();
    c = pc = {loop.x - d * std::sin(angle), loop.y + d * std::cos(angle)};
}

void CharmPhysics::moveAnchor(double x)
{
    if (!finite(x))
        return;
    anchor.x = std::min(bounds.maxX(), std::max(x, bounds.minX()));
    xs[0] = pxs[0] = anchor.x;
    wake();
}

void CharmPhysics::beginDrag(Vec2 p)
{
    if (!p.isFinite())
        return;
    p = clampInput(p);
    const double cs = std::cos(angle), sn = std::sin(angle);
    const Vec2 d = p - c;
    grabLocal = {d.x * cs + d.y * sn, -d.x * sn + d.y * cs};
    grabAngle = angle;
    reach = std::max(restLength + Vec2{grabLocal.x, grabLocal.y + drop()}.length(), (p - anchor).length());
    target = hand = handNow = p;
    isDragging = true;
    wake();
}

void CharmPhysics::drag(Vec2 p)
{
    if (!isDragging || !p.isFinite())
        return;
    p = clampInput(p);
    const double d = (p - anchor).length();
    if (d > reach) {
        // Past the reach the cord stretches like elastic: the hand never gets more than one cord length further.
        p = anchor + (p - anchor) * ((reach + restLength * std::tanh(0.9 * (d - reach) / restLength)) / d);
    }
    target = p;
}

void CharmPhysics::poke(Vec2 p)
{
    if (isDragging || !p.isFinite())
        return;
    p = clampInput(p);
    const Vec2 d = p - c;
    const double lx = d.x * std::cos(angle) + d.y * std::sin(angle);
    const double k = lx / (0.5 * size);
    pc.y += 1.0 / 6.0;
    yawVelocity += 5.0 * std::clamp(k, -1.0, 1.0);
    wake();
}

void CharmPhysics::dropIn()
{
    settle();
    xs[0] = anchor.x;
    ys[0] = anchor.y;
    for (int i = 1; i < particleCount; ++i) {
        xs[i] = anchor.x + (i % 2 == 1 ? 3.0 : -3.0);
        ys[i] = anchor.y + 1.5 * i;
    }
    pxs = xs;
    pys = ys;
    c = pc = {anchor.x + 2, std::max(anchor.y + drop() + 18, bounds.minY())};
    angle = pAngle = 0.08;
    ritualElapsed = 0;
    wake();
}

void CharmPhysics::kick(Vec2 velocity, double spin, double twist)
{
    if (!velocity.isFinite() || !finite(spin) || !finite(twist))
        return;
    pc -= clampInput(velocity) / 240.0;
    pAngle -= clampInput(spin) / 240.0;
    yawVelocity += clampInput(twist);
    wake();
}

void CharmPhysics::performRitual(std::string_view charmId)
{
    // Pushed back toward the anchor's vertical; a charm right under it goes left.
    const double side = anchor.x > c.x ? 1.0 : -1.0;
    const RitualImpulse r = ritual(charmId);
    pc.x -= r.vx * side / 240.0;
    pc.y -= r.vy / 240.0;
    pAngle -= r.spin * side / 240.0;
    yawVelocity += r.yawKick;
    ritualElapsed = 0;
    wake();
}

} // namespace velmora
