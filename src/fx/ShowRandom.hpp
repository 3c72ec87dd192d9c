#pragma once

#include <cstdint>
#include <functional>

namespace velmora {

// Where a show draws its random numbers; tests hand in their own draws.
struct ShowRandom {
    std::function<double()> uniform;     // [0, 1)
    std::function<std::uint64_t()> bits; // 64 random bits

    // The process's system generator.
    static ShowRandom system();
};

} // namespace velmora
