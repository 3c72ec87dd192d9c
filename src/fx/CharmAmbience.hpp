#pragma once

#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace velmora {

// The lasting effects around one charm (glows, flames, vehicle lights, motes...), set up from its effect
// description. A charm without a description has no ambience: nothing animates and nothing is drawn.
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
    };

    explicit CharmAmbience(Host host);
    CharmAmbience(const CharmAmbience&) = delete;
    CharmAmbience& operator=(const CharmAmbience&) = delete;

    // Adopts a charm's description; none means no ambience.
    void setCharm(const std::optional<QJsonObject>& description);
    const std::optional<QJsonObject>& description() const { return m_description; }

    // True while any part of the ambience moves.
    bool animates() const { return false; }
    // True when the ambience has something to draw on the art itself.
    bool drawsOnArt() const { return false; }
    // Asked first on a ritual: true when the ambience has a ritual of its own and it starts or still runs.
    bool ritual() { return false; }
    void step(double dt, bool still);
    // Both draw in the body frame (origin at the mass point, y down); `art` is the art rectangle there and
    // `cosYaw` the squash of the turned charm. The first covers only what is already drawn.
    void drawOnArt(QPainter& painter, const QRectF& art, double cosYaw) const;
    void draw(QPainter& painter, const QRectF& art, double cosYaw) const;

    const Host& host() const { return m_host; }

private:
    Host m_host;
    std::optional<QJsonObject> m_description;
};

} // namespace velmora
