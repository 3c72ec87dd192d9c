#pragma once

#include "fx/RevTimeline.hpp"

#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

class AmbienceSink;

// The engine, exhaust and lights of a charm that is a vehicle, as its description's "rev" object gives them.
struct Vehicle {
    QString engine;                       // always a key of the engine table
    std::optional<QList<double>> exhaust; // x, y (art fractions) and direction in degrees; 3 or more values
    QList<QList<double>> lights;          // rows [x, y], 2 or more values each
    friend bool operator==(const Vehicle&, const Vehicle&) = default;
};

// A vehicle charm's rev: 2.9 s of engine level, shake and lifts, exhaust puffs, lights that come on, flicker and
// fade, and backfires. Owned and driven by the ambience. Main thread only.
class VehicleRev {
public:
    struct Feel {
        double shake;  // strength of the shake, points per second at full level
        double smoke;  // exhaust puffs factor
        int backfires; // how many of `pops` the engine fires
    };
    struct Puffy {
        double x = 0, y = 0;   // from the exhaust point, points (x before the yaw squash)
        double vx = 0, vy = 0; // points per second
        double age = 0, life = 0;
    };
    using Kick = std::function<void(double vx, double vy, double spin)>;

    static constexpr double length = RevTimeline::length; // seconds of one rev
    static constexpr std::size_t maxPuffs = 90;
    static constexpr std::array<double, 5> pops{0.8, 0.93, 1.7, 1.08, 1.84};

    // The engine table; an unknown name has no row.
    static std::optional<Feel> feel(const QString& engine);
    // Reads a "rev" object; none when absent.
    static std::optional<Vehicle> of(const std::optional<QJsonObject>& object);

    // `random` gives numbers uniform in [0, 1).
    explicit VehicleRev(std::function<double()> random);

    // One frame: dt in seconds (at most 0.05 counts), scale the charm's size in points.
    void step(double dt, double scale, const Kick& kick);
    // The small light sprites on the art itself.
    void drawLights(AmbienceSink& sink, const QRectF& art, double squash) const;
    // Smoke, light glows and backfires, over the art.
    void draw(AmbienceSink& sink, const QRectF& art, double squash) const;

    // Starts a rev when idle; the ambience plays the engine sound.
    void start();
    bool running() const { return t >= 0; }

    std::vector<Puffy> smoke;
    std::optional<Vehicle> v;
    double t = -1;   // seconds since the start while running; -1 when idle
    double rpm = 0;  // engine level 0...1
    double debt = 0; // fraction of a puff owed to the next frame

private:
    std::function<double()> random_;
};

} // namespace velmora
