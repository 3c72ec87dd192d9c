#pragma once

#include <QJsonObject>
#include <QPointF>

#include <functional>
#include <optional>

class QPainter;

namespace velmora {

class FxSounds;

// The scripted particle show of a charm's ritual. Idle until a show is started; an idle show neither moves
// nor draws.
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
    };

    FxShow(Host host, FxSounds& sounds);
    FxShow(const FxShow&) = delete;
    FxShow& operator=(const FxShow&) = delete;

    // Starts the show a description holds; false, changing nothing, without a description or while a show
    // runs.
    bool start(const std::optional<QJsonObject>& description);
    // True while a scripted show runs; a show cannot be started while it is true.
    bool active() const { return m_active; }
    // How much wider than the charm the running show needs its redraw box; 0 while idle.
    double room() const { return m_active ? m_room : 0; }
    // Advances the running show by dt seconds.
    void step(double dt);
    // Draws the running show's particles in canvas coordinates (points, y down).
    void draw(QPainter& painter) const;
    // Ends the running show at once and drops its particles; looping sounds are the owner's to stop.
    void stop();

    // The show description of the last start.
    const std::optional<QJsonObject>& lastShow() const { return m_lastShow; }
    const Host& host() const { return m_host; }
    FxSounds& sounds() const { return m_sounds; }

private:
    Host m_host;
    FxSounds& m_sounds;
    std::optional<QJsonObject> m_lastShow;
    bool m_active = false;
    double m_room = 1.1;
};

} // namespace velmora
