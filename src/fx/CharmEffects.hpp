#pragma once

#include "fx/CharmAmbience.hpp"
#include "fx/FxShow.hpp"
#include "fx/FxSounds.hpp"
#include "services/CharmDefinition.hpp"

#include <QJsonObject>

#include <functional>
#include <optional>

namespace velmora {

// The effects of one canvas: its sounds, its scripted show and its ambience, set up from the charm's effect
// description. Owned by the canvas, which its show and ambience read and kick through closures that do not
// own it. Main thread only.
class CharmEffects {
public:
    // What the effects read and kick on their canvas, made by the canvas.
    struct Hosts {
        FxShow::Host show;
        // Its sound is replaced by the effects' own sounds.
        CharmAmbience::Host ambience;
        std::function<std::optional<QJsonObject>(const CharmID&)> descriptions;
    };

    struct RitualAnswer {
        bool own = false;  // the effects perform the ritual (the caller skips the ritual sound)
        bool push = false; // the physical push still happens
        friend bool operator==(const RitualAnswer&, const RitualAnswer&) = default;
    };

    // A step is never longer than this, so a stall does not fling the effects forward.
    static constexpr double maxStep = 0.25;

    CharmEffects(Hosts hosts, FxSounds::Services sounds);
    CharmEffects(const CharmEffects&) = delete;
    CharmEffects& operator=(const CharmEffects&) = delete;

    // Takes the effect description of the charm with this id; the same description again changes nothing.
    void setCharm(const CharmID& id);
    RitualAnswer ritual();
    // Once per frame with the frame time in seconds; the first step after resetTick() advances by 0.
    void step(double now, bool still);
    void resetTick();

    // The answer to a ritual, given the description, whether the ambience took the ritual, and the show's
    // start (called only when the description holds a "show" object).
    static RitualAnswer ritualAnswer(const std::optional<QJsonObject>& fx, bool ambienceTook,
                                     const std::function<bool(const QJsonObject&)>& startShow);
    // The sounds a description can use, to fetch ahead of its ritual.
    static QSet<QString> prefetchSet(const std::optional<QJsonObject>& fx);

    FxSounds& sounds() { return sounds_; }
    FxShow& show() { return show_; }
    const FxShow& show() const { return show_; }
    CharmAmbience& ambience() { return ambience_; }
    const CharmAmbience& ambience() const { return ambience_; }
    // The current description; none when the charm has none or it is of a later version.
    const std::optional<QJsonObject>& fx() const { return fx_; }
    // What the last step advanced show and ambience by, seconds.
    double lastStep() const { return lastStep_; }

private:
    std::function<std::optional<QJsonObject>(const CharmID&)> descriptions_;
    FxSounds sounds_;
    FxShow show_;
    CharmAmbience ambience_;
    std::optional<QJsonObject> fx_;
    double lastTick_ = 0;
    double lastStep_ = 0;
};

} // namespace velmora
