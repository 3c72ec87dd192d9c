#pragma once

class QPainter;

namespace velmora {

// The scripted particle show of a charm's ritual. Idle until a show is started; an idle show neither moves
// nor draws.
class FxShow {
public:
    // True while a scripted show runs; a show cannot be started while it is true.
    bool active() const { return m_active; }
    // How much wider than the charm the running show needs its redraw box; 0 while idle.
    double room() const { return m_active ? m_room : 0; }

    // Advances the running show by dt seconds.
    void step(double dt);
    // Draws the running show's particles in canvas coordinates (points, y down).
    void draw(QPainter& painter) const;
    // Ends the running show at once.
    void stop();

private:
    bool m_active = false;
    double m_room = 1.1;
};

} // namespace velmora
