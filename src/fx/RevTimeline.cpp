#include "fx/RevTimeline.hpp"

#include <cmath>

namespace velmora {

double RevTimeline::target(double t)
{
    for (const Phase& phase : phases)
        if (t >= phase.from && t < phase.to)
            return phase.level;
    return 0;
}

double RevTimeline::follow(double level, double t, double dt)
{
    const double aim = target(t);
    const double tau = aim > level ? rise : fall;
    return level + (1 - std::exp(-dt / tau)) * (aim - level);
}

} // namespace velmora
