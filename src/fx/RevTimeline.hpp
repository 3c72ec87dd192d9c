#pragma once

#include <array>

namespace velmora {

// The timing of a vehicle's rev, shared by the engine sounds (made ahead of time) and the shake, lifts and lights
// drawn with them: the engine level aims at 1 from 0.35 s to 0.72 s and at 0.7 from 1.45 s to 1.62 s, otherwise
// at 0, rising with a time constant of 0.1 s and falling with one of 0.35 s. A rev lasts 2.9 s, the last 0.4 s
// fading out.
struct RevTimeline {
    struct Phase {
        double from, to; // seconds into the rev
        double level;    // what the engine level aims at meanwhile
    };
    static constexpr double length = 2.9;
    static constexpr double fadeOut = 0.4;
    static constexpr double rise = 0.1; // time constants, seconds
    static constexpr double fall = 0.35;
    static constexpr std::array<Phase, 2> phases{{{0.35, 0.72, 1.0}, {1.45, 1.62, 0.7}}};

    // The level aimed at t seconds into the rev.
    static double target(double t);
    // The level after a step of dt seconds that ends t seconds into the rev, from `level`.
    static double follow(double level, double t, double dt);
};

} // namespace velmora
