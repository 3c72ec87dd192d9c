#pragma once

#include <QLatin1StringView>

namespace velmora::AmbienceKeys {

// The description keys of the ambience whose spelling is ours to choose; the catalog documents use these.
inline constexpr QLatin1StringView glows{"glows"};         // rows [x, y, r, a] of glow halos on the art
inline constexpr QLatin1StringView glowColor{"glowColor"}; // colour of the glow halos
inline constexpr QLatin1StringView glowPulse{"glowPulse"}; // glows pulse slowly instead of flickering
inline constexpr QLatin1StringView fireflies{"fireflies"}; // the swarm of glowing motes
// The twinkle "mode" in which every point pulses together.
inline constexpr QLatin1StringView pulseMode{"pulse"};

} // namespace velmora::AmbienceKeys
