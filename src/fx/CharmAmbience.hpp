#pragma once

#include <QJsonObject>
#include <QRectF>

#include <optional>

class QPainter;

namespace velmora {

// The lasting effects around one charm (glows, flames, vehicle lights, motes...), set up from its effect
// description. A charm without a description has no ambience: nothing animates and nothing is drawn.
class CharmAmbience {
public:
    CharmAmbience() = default;
    explicit CharmAmbience(std::optional<QJsonObject> description) : m_description(std::move(description)) {}

    // True while any part of the ambience moves.
    bool animates() const { return false; }
    // True when the ambience has something to draw on the art itself.
    bool drawsOnArt() const { return false; }

    // Asked first on a ritual: true when the ambience takes it as its own.
    bool takeRitual() { return false; }

    void step(double dt, bool still);
    // Both draw in the body frame (origin at the mass point, y down); `art` is the art rectangle there and
    // `cosYaw` the squash of the turned charm. The first covers only what is already drawn.
    void drawOnArt(QPainter& painter, const QRectF& art, double cosYaw) const;
    void draw(QPainter& painter, const QRectF& art, double cosYaw) const;

private:
    std::optional<QJsonObject> m_description;
};

} // namespace velmora
