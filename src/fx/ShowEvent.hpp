#pragma once

#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

// One timed event of a show, read once when the show starts. Every field keeps its default when its key is
// missing or of the wrong kind; numbers that are not finite read as the default. Positions are fractions of
// the charm art's rectangle; lengths and speeds are for a charm of size 148. Only `reachNow` and `phase`
// change after reading: they are the emitter's working state.
struct ShowEvent {
    using Range = std::pair<double, double>; // (lo, hi)
    using Palette = std::vector<std::uint32_t>;

    QString type;
    double t = 0;
    double t0 = 0;
    double t1 = 0;
    std::array<double, 4> env{};
    std::vector<double> at;
    std::vector<double> offset;
    std::vector<double> line;
    std::vector<double> circle;
    std::vector<double> area;
    Range v{100, 200};
    Range life{0.5, 1};
    Range vxR{0, 0};
    std::vector<std::vector<double>> paths; // each flat: x0, y0, x1, y1, ...
    std::optional<Palette> colors;
    std::optional<Palette> pathColors;
    std::vector<Palette> colorCycle;
    std::optional<QString> name;
    double vol = 0.8;
    double pitch = 1;
    double n = 20;
    double r = 10;
    double width = 1.5;
    double gravity = 200;
    double drag = 2;
    double rate = 60;
    double dir = -90;
    double spread = 20;
    double splits = 0;
    double power = 1;
    double spin = 0;
    double twist = 0;
    double height = 150;
    double frac = 0.88;
    double shake = 24;
    double stagger = 0;
    double dur = 4;
    double glow = 0;
    double smoke = 0;
    double cone = 0;
    double rise = 25;
    double cyclePeriod = 0.5;
    double flicker = 0;
    double lifeAdd = 0;
    double charWidth = 3.2;
    double smokeR = 12;
    double smokeLife = 1.6;
    double smokeRise = 30;
    double vyUp = 0;
    std::uint32_t col = 0xFFF4DC;
    std::uint32_t glowColor = 0;
    std::uint32_t burst = 0;
    bool away = false;
    bool random = false;
    bool reach = false;
    bool glowKind = false;
    bool streamers = false;

    double reachNow = -1;
    double phase = 0;

    static ShowEvent read(const QJsonObject& object);

    // The strength of a trapezoid envelope [a, b, c, d] at show time t: 0 up to a and from d, 1 from b to c.
    static double envelope(const std::array<double, 4>& env, double t);
};

} // namespace velmora
