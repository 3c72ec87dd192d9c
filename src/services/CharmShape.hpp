#pragma once

namespace velmora {

// Where a charm hangs from and where its mass sits, as fractions of the charm's size from its top.
struct CharmShape {
    double loopY = 0.02;
    double massY = 0.5;

    friend bool operator==(const CharmShape&, const CharmShape&) = default;
};

} // namespace velmora
