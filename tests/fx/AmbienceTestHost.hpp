#pragma once

#include "fx/CharmAmbience.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <tuple>
#include <vector>

namespace velmora::testing {

// A canvas stand-in for the ambience: a clock, a random source and a body the test moves by hand; kicks and
// sounds are recorded.
struct AmbienceTestHost {
    double now = 1000;
    double random = 0.5;
    QPointF body{200, 300}; // canvas point of the art's top-left
    double angle = 0;
    double size = 148;
    std::vector<std::tuple<double, double, double>> kicks;
    std::vector<std::tuple<QString, double, double>> sounds;

    CharmAmbience::Host host()
    {
        CharmAmbience::Host h;
        h.screenPoint = [this](double u, double v) { return body + QPointF(u * size, v * size); };
        h.angle = [this] { return angle; };
        h.toBody = [this](QPointF p) { return p - body; };
        h.size = [this] { return size; };
        h.kick = [this](double vx, double vy, double spin) { kicks.emplace_back(vx, vy, spin); };
        h.sound = [this](const QString& name, double volume, double rate) { sounds.emplace_back(name, volume, rate); };
        h.uptime = [this] { return now; };
        h.random = [this] { return random; };
        return h;
    }
};

inline QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The art rectangle of a 148-point charm hung at its middle.
inline const QRectF testArt{-74, -74, 148, 148};

} // namespace velmora::testing
