#pragma once

#include "fx/AmbienceSink.hpp"
#include "fx/CharmAmbience.hpp"
#include "fx/FxData.hpp"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>

namespace velmora {

// One drawing pass of the ambience at one moment: the art rectangle in the body frame, the squash of the
// turned charm, the time, and the shared state.
struct AmbiencePass {
    const QRectF& art;
    double c;
    double t;
    const CharmAmbience::State& state;

    const CharmAmbience::Spec& spec() const { return *state.spec; }
    double w() const { return art.width(); }
    double h() const { return art.height(); }
    // The body-frame point at fractions (x, y) of the art.
    QPointF at(double x, double y) const { return {(art.left() + x * art.width()) * c, art.top() + y * art.height()}; }
};

// One element of a charm's ambience (a flame row, the glows, the steam, a swarm of motes...), made from the
// description by its row of the table in AmbienceElements.cpp, which is also the order the elements draw in.
// Every element reads the shared state; none keeps state of its own.
class AmbienceElement {
public:
    using State = CharmAmbience::State;
    enum class Motes {
        none,
        swarm,   // seeds the shared motes and moves them inside a globe
        falling, // makes the shared motes and lets them drift and fade
    };

    virtual ~AmbienceElement() = default;

    // True when its being there keeps frames coming; else it animates only while its ritual or its points last.
    virtual bool moves() const { return true; }
    // Its part of the motes: the first swarm seeds them and draws them (else the first falling element), only the
    // first falling element makes them, and every swarm moves them.
    virtual Motes motes() const { return Motes::none; }
    // Seeds the motes, which have just been made empty (swarms).
    virtual void seed(State&) const {}
    // One step of dt > 0 seconds once the charm's motion is known, for the elements of moving bits.
    virtual void step(State&, double dt) const {}

    // The blend of its pass over the art, none when it has no such pass.
    virtual std::optional<AmbienceBlend> onArtBlend() const { return std::nullopt; }
    // True when it draws on the art at time t; false when its on-art pass changes what the art covers.
    virtual bool drawsOnArt(const State&, double t) const { return false; }
    virtual bool keepsCoverage(const State&, double t) const { return true; }
    virtual void drawOnArt(AmbienceSink&, const AmbiencePass&) const {}
    virtual void draw(AmbienceSink&, const AmbiencePass&) const {}
};

// An element for a description (the parsed spec and the description itself, for keys the spec leaves out); null
// when the description has none of it.
using AmbienceElementMaker = std::unique_ptr<const AmbienceElement> (*)(const CharmAmbience::Spec&, const QJsonObject&);
// Every element's maker, in drawing order.
std::span<const AmbienceElementMaker> ambienceElementMakers();

// What the elements read their inner keys with and draw with.
namespace ambience {

inline constexpr double pi = std::numbers::pi;
// The age of a mote that never dies.
inline constexpr double ageless = std::numeric_limits<double>::max();

// An inner number of an element; its default when absent or not finite.
using FxData::number;
// An inner list of at least n numbers, else its default.
QList<double> list(const QJsonObject& object, const char* name, qsizetype n, QList<double> fallback);
// A count from the data: truncated, within 0...hi; `fallback` when not finite.
int count(const QJsonObject& object, const char* name, double fallback, int hi);
std::uint32_t colour(const QJsonObject& object, const char* name, std::uint32_t fallback);
QColor rgbaOf(std::uint32_t rgb, double alpha);
// A four-armed sparkle of arm length l at strength k.
void star(AmbienceSink& sink, double px, double py, double l, double k);
double finiteOr(double v, double fallback);

} // namespace ambience

} // namespace velmora
