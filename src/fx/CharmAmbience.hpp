#pragma once

#include "fx/VehicleRev.hpp"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace velmora {

class AmbienceElement;
class AmbienceSink;

// The lasting effects on and around one charm (flames, glows, steam, incense, drips, sand, mist, bubbles,
// drops, a mirror ball, twinkles, glints, rays, snow, fireflies, petals, embers, a trail and a vehicle's rev),
// set up from its effect description, with the charm's tap ritual. A charm without a description has no
// ambience: nothing animates and nothing is drawn. Each element is a unit of its own (src/fx/ambience/) made
// from the description through the table in AmbienceElements.cpp; this class holds what they share: the
// clock, the ritual, the charm's motion, the motes and the trail. Main thread only.
class CharmAmbience {
public:
    // What the ambience may ask of its canvas.
    struct Host {
        // The canvas point at fractions (u, v) of the charm's art rectangle.
        std::function<QPointF(double u, double v)> screenPoint;
        // The body's in-plane rotation, radians.
        std::function<double()> angle;
        // A canvas point in the body's unrotated frame around the mass point.
        std::function<QPointF(QPointF)> toBody;
        // The charm's size in points.
        std::function<double()> size;
        // A velocity impulse, points and radians per second; not mirrored, no twist.
        std::function<void(double vx, double vy, double spin)> kick;
        // A one-shot effect sound by name.
        std::function<void(const QString& name, double volume, double rate)> sound;
        // Seconds of uptime on the monotonic clock; the process's own when empty.
        std::function<double()> uptime;
        // Numbers uniform in [0, 1); a fresh generator's when empty.
        std::function<double()> random;
    };

    // The parsed ambience of a description. Element objects stay as they are: their keys are read when used.
    struct Spec {
        QList<QList<double>> flames; // [x, y, h]
        QList<QList<double>> glows;  // [x, y, r, a]
        std::uint32_t glowColor = 0xFFD696;
        bool glowPulse = false;
        std::array<std::uint32_t, 3> flameColors{0xFFCD5A, 0xFF8728, 0xFFFAE4}; // foot, tip, core
        std::optional<QList<double>> steam;                                     // [x, y, spread, rise, alpha]
        QList<QList<double>> incense;                                           // [x, y]
        std::optional<QList<double>> drip;                                      // [x, y, landY]
        std::optional<QList<double>> sand;                                      // [x, topY, bottomY]
        std::uint32_t sandColor = 0xE6C896;
        std::optional<QList<double>> beam;   // [x, y]
        std::optional<QList<double>> burner; // [x, y]
        std::optional<QString> ritual;
        std::optional<Vehicle> vehicle;
        std::optional<QJsonObject> twinkle, glints, rays, bubbles, drops, snow, fireflies, petals, embers, trail, mist,
            mirror;

        // None for no description, or when a row of "flames", the glows or "incense" is too short.
        static std::optional<Spec> read(const std::optional<QJsonObject>& fx);
        bool hasBits() const { return snow || fireflies || petals || embers || trail; }
    };

    struct Mote {
        double x = 0, y = 0;   // art fractions
        double vx = 0, vy = 0; // art fractions per second
        double age = 0;
        double life = 0; // the greatest finite value for swarm motes
        double seed = 0;
    };
    struct TrailPoint {
        double x = 0, y = 0; // canvas points
        double age = 0;
        std::uint32_t color = 0xFFFFFF;
    };

    static constexpr std::size_t maxMotes = 60;
    static constexpr std::size_t maxTrail = 60;

    // What the elements share and read: the host, the description, the ritual's clock, the charm's motion, the
    // motes and the trail. Stepping changes it; drawing only reads it.
    struct State {
        explicit State(Host host);
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        Host host;
        std::optional<Spec> spec;
        VehicleRev rev;
        double steam = 0; // 0...1, rising while the charm is still
        double ritualAt = -1;
        double lean = 0;
        double flutter = 0;
        std::optional<QPointF> last;
        QPointF vel;
        QPointF acc;
        std::optional<std::vector<Mote>> motes;
        double debt = 0;
        std::vector<TrailPoint> trail;
        // The mist's swirl angle, integrated from its speed so a change of speed never jumps it.
        double mistPhase = 0;
        std::optional<double> heldClock;
        // While there are motes, from each step: the body's acceleration in its own frame (art sizes per
        // second squared, against it) and how hard that shakes a globe.
        double ax = 0, ay = 0, shake = 0;

        double now() const;
        double rand() const;
        double ritualLength() const;
        double ritualSecondsAt(double t) const;
        double relightAt(int i) const;
        double outAt(int i, double t) const;
        double burningAt(double t) const;
    };

    explicit CharmAmbience(Host host);
    ~CharmAmbience();
    CharmAmbience(const CharmAmbience&) = delete;
    CharmAmbience& operator=(const CharmAmbience&) = delete;

    // Adopts a charm's description; none means no ambience. An equal description again changes nothing.
    void setCharm(const std::optional<QJsonObject>& description);
    const std::optional<QJsonObject>& description() const { return specOf_; }
    const std::optional<Spec>& spec() const { return state_.spec; }

    // True while any part of the ambience moves and still needs frames.
    bool animates() const;
    // True when the ambience has something to draw on the art itself.
    bool drawsOnArt() const;
    // True when the on-art pass only recolours what is drawn (glows, the burner's glow, vehicle lights): no
    // rays behind the art and no blown-out flame erasing it, so the art's coverage, and its shadow, stay.
    bool onArtKeepsCoverage() const;
    // Asked first on a ritual: true when the ambience takes the double-click (starting its ritual, or
    // swallowing it while one runs).
    bool ritual();
    // dt seconds (0 on the first frame after the frame driver restarts); still as the charm's still test.
    void step(double dt, bool still);
    // Both draw in the body frame (origin at the mass point, y down); `art` is the art rectangle there and
    // `cosYaw` the squash of the turned charm. The first covers only what is already drawn (and paints rays
    // behind it).
    void drawOnArt(QPainter& painter, const QRectF& art, double cosYaw) const;
    void draw(QPainter& painter, const QRectF& art, double cosYaw) const;
    void drawOnArt(AmbienceSink& sink, const QRectF& art, double cosYaw) const;
    void draw(AmbienceSink& sink, const QRectF& art, double cosYaw) const;

    // Seconds since the running tap ritual began; -1 when none runs (also once its length has passed).
    double ritualSeconds() const;
    // How far flame i is blown out, 0 (lit) to 1 (out).
    double out(int i) const;
    // When flame i relights, seconds after the ritual began.
    double relightAt(int i) const;
    // The burner's strength during its ritual, 0...1.
    double burning() const;
    // The ritual's length for the spec's ritual name.
    double ritualLength() const;

    const Host& host() const { return state_.host; }
    // Replaces the clock (seconds of uptime), for callers that draw at chosen times.
    void setUptime(std::function<double()> uptime);
    // The clock's reading now, held or not.
    double clock() const;
    // While held, everything reads the clock at `at`: a frame measured at one time is drawn at that time.
    // Nothing (or a value that is not finite) lets it run again.
    void holdClock(std::optional<double> at);
    const VehicleRev& rev() const { return state_.rev; }
    double steam() const { return state_.steam; }
    double lean() const { return state_.lean; }
    double flutter() const { return state_.flutter; }
    double mistPhase() const { return state_.mistPhase; }
    const std::optional<std::vector<Mote>>& motes() const { return state_.motes; }
    const std::vector<TrailPoint>& trail() const { return state_.trail; }
    double debt() const { return state_.debt; }

private:
    void stepElements(double dt);

    State state_;
    std::optional<QJsonObject> specOf_;
    // The description's elements in drawing order; the one that draws the motes and the one falling element
    // that makes them, when any (the first swarm, else the first falling one; the first falling one).
    std::vector<std::unique_ptr<const AmbienceElement>> elements_;
    const AmbienceElement* motesPainter_ = nullptr;
    const AmbienceElement* motesMaker_ = nullptr;
};

// The repeatable pseudo-random number in [0, 1) of an item n of stream k, with which the streams of smoke,
// steam, sand, bubbles, drops and twinkles are drawn from the time alone.
double ambienceHash(double n, double k);

} // namespace velmora
