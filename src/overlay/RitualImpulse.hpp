#pragma once

namespace velmora {

// A charm's ritual push: velocity (pt/s, y down), spin (rad/s, clockwise positive) and twist speed (rad/s).
// vx and spin are mirrored toward the side the charm hangs on; yawKick never is.
struct RitualImpulse {
    double vx = 0;
    double vy = 0;
    double spin = 0;
    double yawKick = 0;

    friend constexpr bool operator==(const RitualImpulse&, const RitualImpulse&) = default;
};

} // namespace velmora
