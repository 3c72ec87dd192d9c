#pragma once

#include "overlay/CharmPhysics.hpp"
#include "services/CharmDefinition.hpp"
#include "services/StudioSettings.hpp"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWidget;

namespace velmora {

// What the desktop overlay uses of its charm canvas and the canvas's effects: the drawing widget, the physics
// it owns, the hit test, the charm and its look, and the effects' ritual, step and state.
class OverlayCanvas {
public:
    virtual ~OverlayCanvas() = default;

    virtual QWidget* widget() = 0;
    virtual CharmPhysics& physics() = 0;
    // On the charm's visible pixels or within `margin` of one (canvas points).
    virtual bool touches(QPointF p, double margin) const = 0;
    // The canvas points of `area` that `touches` would answer true for, from the charm's mask at its own grid
    // (not point by point).
    virtual QRegion touchRegion(const QRect& area, double margin) const = 0;
    // The look for a screen without compositing (no shadows, opaque or clear pixels); `painted` hears of
    // every repaint then, with the area and the drawn pixels in it.
    virtual void setSolid(bool solid, std::function<void(const QRect& area, const QRegion& drawn)> painted) = 0;

    virtual const CharmDefinition& charm() const = 0;
    virtual void setCharm(const CharmDefinition& charm) = 0;
    virtual void setLook(const StudioSettings& studio, const std::optional<QImage>& photo, qint64 colorCycle,
                         qint64 darumaEyes, const QString& customEmoji) = 0;
    virtual void setColorCycle(qint64 value) = 0;
    virtual void setDarumaEyes(qint64 value) = 0;
    // The last drawing found no art for the charm.
    virtual bool waitingForArt() const = 0;

    // Effects: (own, push) of the ritual; one step per frame; the reset of its last tick.
    virtual std::pair<bool, bool> effectsRitual() = 0;
    virtual void stepEffects(double now, bool still) = 0;
    virtual void resetEffectsTick() = 0;
    virtual bool showActive() const = 0;
    virtual double showRoom() const = 0;
    virtual bool ambienceAnimates() const = 0;
    // Where the next paint changes the canvas when only the ambience moved since the last one (canvas points,
    // empty when nowhere); none when the whole box around the charm must be repainted.
    virtual std::optional<QRect> ambienceDamage() { return std::nullopt; }
    // The part of the canvas that is on screen and clear of panels (canvas points), for the effects' flights.
    virtual void setVisibleArea(const QRectF& area) { (void)area; }
};

class AppModel;
class AudioEngine;

// The desktop charm's canvas: a `CharmCanvasView` reading the model's catalog, with its effects, whose sounds
// follow the model's setting and play on `audio` (none: nowhere).
std::unique_ptr<OverlayCanvas> makeOverlayCanvas(AppModel& model, std::shared_ptr<AudioEngine> audio);

} // namespace velmora
