#pragma once

#include <QImage>

#include <cstdint>

namespace velmora {

// The soft round sprite with which every glow, smoke puff and flame of the effects is drawn: one 64 x 64
// premultiplied RGBA image per colour, rendered once and kept for the life of the process, then stretched
// to any size and faded with the painter's opacity. Main thread only.
class Puff {
public:
    static constexpr int side = 64;

    // The sprite of a 0xRRGGBB colour (only the low 24 bits count); a null image when it cannot be made.
    static QImage image(std::uint32_t rgb);

    // The colour a fraction t of the way from a to b, per channel, halves rounded away from zero. t is
    // clamped to 0...1 (a non-finite t counts as 0), so every channel stays a byte.
    static std::uint32_t mix(std::uint32_t a, std::uint32_t b, double t);

private:
    static QImage render(std::uint32_t rgb);
};

} // namespace velmora
