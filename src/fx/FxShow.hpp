#pragma once

#include "fx/ShowEvent.hpp"
#include "fx/ShowRandom.hpp"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

class QPainter;

namespace velmora {

class FxSounds;

// The scripted particle show of a charm's ritual: timed events that burn fuses, throw sparks, stars, smoke
// and paper bits, push the charm and play sounds. Idle until a show is started; an idle show neither moves
// nor draws. Show data is written for a charm of size 148 and scaled to the charm's size at use.
// Main thread only.
class FxShow {
public:
    // What the show may ask of its canvas.
    struct Host {
        // The canvas point at fractions (u, v) of the charm's art rectangle.
        std::function<QPointF(double u, double v)> artPoint;
        // The charm's size in points.
        std::function<double()> size;
        // A velocity impulse (points and radians per second); `away` mirrors x and spin so that the body
        // moves away from the cord's vertical.
        std::function<void(bool away, double vx, double vy, double spin, double twist)> kick;
        // The part of the canvas that is on screen and clear of panels (canvas points): a comet's flight and
        // its burst stay inside it. None, or an empty rectangle: only the canvas's top edge bounds a flight.
        std::function<QRectF()> visibleArea;
    };

    using Ev = ShowEvent;

    enum class Kind : std::uint8_t { spark, smoke, glow, star, bit };

    // One particle: canvas points, points per second, seconds.
    struct P {
        double x = 0, y = 0;
        double vx = 0, vy = 0;
        double age = 0, life = 0;
        double size = 0;
        double drag = 0;
        double grav = 0;
        Kind kind = Kind::spark;
        std::uint32_t color = 0;
        std::uint32_t extra = 0; // spark: 1 when it splits later; star: the colour of its burst, 0 for none
    };

    static constexpr std::size_t maxParticles = 1400;
    // However long a description makes it, a show ends this many seconds after its start.
    static constexpr double maxLength = 30;
    static constexpr std::uint32_t flame[] = {0xFF9A3C, 0xFFC85A, 0xFFF4DC};
    static constexpr std::uint32_t paper[] = {0xD8322E, 0xD8322E, 0xB01E1E, 0xF2D7A0};
    static constexpr std::uint32_t smokeGrey = 0x8A8580;
    static constexpr std::uint32_t white = 0xFFF4DC;

    FxShow(Host host, FxSounds& sounds, ShowRandom random = ShowRandom::system());
    FxShow(const FxShow&) = delete;
    FxShow& operator=(const FxShow&) = delete;

    // Starts the show a description holds; false, changing nothing, without a description or while a show
    // runs.
    bool start(const std::optional<QJsonObject>& description);
    // True while a scripted show runs; a show cannot be started while it is true.
    bool active() const { return active_; }
    // How much wider than the charm, in charm sizes, the running show draws; 0 while idle.
    double room() const { return active_ ? roomOf_ : 0; }
    // Advances the running show by s seconds (at most 0.05 per step).
    void step(double s);
    // Draws the running show in canvas coordinates (points, y down), over the cord and the charm.
    void draw(QPainter& painter) const;
    // Ends the running show at once and drops its particles; looping sounds are the owner's to stop.
    void stop();

    // The show description of the last start.
    const std::optional<QJsonObject>& lastShow() const { return lastShow_; }
    const Host& host() const { return host_; }
    FxSounds& sounds() const { return sounds_; }

    // The running show's state, for its owner's tests and diagnostics.
    const std::vector<P>& particles() const { return ps_; }
    const std::vector<Ev>& events() const { return events_; }
    double clock() const { return t_; }
    double length() const { return end_; }
    int variant() const { return variant_; }
    const std::optional<std::vector<double>>& fuse() const { return fuse_; }

    // The point at fraction u of the arc length of a flat path x0, y0, x1, y1, ...
    static QPointF pointOn(const std::vector<double>& path, double u);
    // The launch speed at which a body thrown straight up against gravity g and drag reaches `rise`, and the
    // seconds it then takes to its apex (18 halvings between 0 and 4000 k, simulated at 120 ticks a second).
    struct Launch {
        double speed = 0;
        double apex = 0;
    };
    static Launch launchSpeed(double rise, double g, double drag, double k);
    // How far above its burst the fastest spark of a dying star climbs, for a show of scale k.
    static double burstRise(double k);
    // The rise a comet launched at canvas height y aims for, wanting `wanted`: it stays 16 k under the top of
    // the visible area, and the burst's own climb more when it bursts; at least 30 k while that room allows.
    static double cometRise(double y, double top, double wanted, bool bursts, double k);

private:
    static constexpr double radians(double degrees) { return degrees * std::numbers::pi / 180; }

    void read(const QJsonValue& events);
    void run(Ev& e);
    bool due(const Ev& e) const;
    std::optional<QPointF> point(const Ev& e) const;
    void burnFuse();
    void advance();
    void starEnds(const P& star);

    void kick(const Ev& e);
    void glow(const Ev& e, QPointF p);
    void ring(const Ev& e, QPointF p);
    void blast(const Ev& e, QPointF p);
    void pop(const Ev& e, QPointF p);
    void bits(const Ev& e, QPointF p);
    void smoke(const Ev& e, QPointF p);
    void flower(const Ev& e, QPointF p);
    void comet(const Ev& e);
    void emitter(Ev& e);
    void burn(const Ev& e);
    void hold(const Ev& e);
    void thrust(const Ev& e);

    // Smoke puffs in random directions: speed, life and size each vary about the recipe's.
    struct Puffs {
        double speed, life, size, grav;
    };
    void smokePuffs(std::size_t n, QPointF at, Puffs recipe,
                    const std::optional<ShowEvent::Palette>& colours = std::nullopt);
    // Particles are made only while the list has room; `into` is the list being filled.
    bool add(const P& p);
    std::size_t roomLeft() const;
    // The whole part of x, limited to the room left; never negative, and 0 for a value that is not a number.
    std::size_t countOf(double x) const;
    std::size_t dithered(double x);
    double rand() { return random_.uniform ? random_.uniform() : 0.5; }
    double rand(double a, double b) { return a + rand() * (b - a); }
    std::uint64_t bits64() { return random_.bits ? random_.bits() : 0; }
    std::uint32_t pick(const std::vector<std::uint32_t>& palette);
    double ringAngle(std::size_t i, std::size_t n, double r0);
    P particle(QPointF at, double angle, double speed) const;

    void drawBurnt(QPainter& painter, double deviceScale) const;

    Host host_;
    FxSounds& sounds_;
    ShowRandom random_;

    std::vector<P> ps_;
    std::vector<P> pending_; // made while the list is rebuilt; joins it at the end of the step
    bool rebuilding_ = false;
    bool active_ = false;
    double t_ = 0;
    double prevT_ = 0;
    double dt_ = 0;
    double end_ = 3;
    double roomOf_ = 1;
    double k_ = 1;
    std::vector<Ev> events_;
    std::optional<std::vector<double>> fuse_;
    std::optional<QJsonObject> lastShow_;
    int variant_ = -1;
};

} // namespace velmora
