#pragma once

#include "fx/CharmAmbience.hpp"
#include "fx/FxShow.hpp"
#include "models/CharmDefinition.hpp"

#include <QJsonObject>

#include <optional>

namespace velmora {

class CharmCanvasView;

// The effects of one canvas: its scripted show and its ambience, set up from the charm's effect description.
// Owned by the canvas, which it reads and kicks but does not own. Main thread only.
class CharmEffects {
public:
    struct RitualAnswer {
        bool own = false;  // the effects perform the ritual (the caller skips the ritual sound)
        bool push = false; // the physical push still happens
        friend bool operator==(const RitualAnswer&, const RitualAnswer&) = default;
    };

    explicit CharmEffects(CharmCanvasView& canvas);

    // Takes the effect description of the charm with this id; the same description again changes nothing.
    void setCharm(const CharmID& id);
    RitualAnswer ritual();
    // Once per frame with the frame time in seconds; the first step after resetTick() advances by 0.
    void step(double now, bool still);
    void resetTick();

    FxShow& show() { return m_show; }
    const FxShow& show() const { return m_show; }
    CharmAmbience& ambience() { return m_ambience; }
    const CharmAmbience& ambience() const { return m_ambience; }

private:
    CharmCanvasView& m_canvas;
    FxShow m_show;
    CharmAmbience m_ambience;
    std::optional<QJsonObject> m_description;
    double m_lastTick = 0;
};

} // namespace velmora
