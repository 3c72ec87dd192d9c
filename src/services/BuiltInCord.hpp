#pragma once

#include <QLatin1StringView>
#include <QString>

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

// A cord of our own (the studio's styles before the catalog's bead cords): its id and name in the studio, and
// the pens the canvas strokes it with, bottom first. Adding a row here adds the style to both.
struct BuiltInCord {
    struct Pen {
        std::array<double, 4> rgba{0, 0, 0, 1}; // 0...1; unused with `studioColour`
        // Drawn in the studio's cord colour, highlighted by this fraction (0: the colour itself).
        std::optional<double> studioColour;
        double width = 1;
        std::vector<double> dash; // dash and gap lengths in points; none for a solid line
        bool shadowed = false;    // the pen casts the cord's soft shadow
    };

    QLatin1StringView id;
    QLatin1StringView name;
    std::vector<Pen> pens;

    // Every built-in cord in the studio's order; the first is the default style.
    static std::span<const BuiltInCord> all();
    // The cord of this id; null when it is no built-in one.
    static const BuiltInCord* find(const QString& id);
    static QLatin1StringView defaultId() { return all().front().id; }
};

} // namespace velmora
