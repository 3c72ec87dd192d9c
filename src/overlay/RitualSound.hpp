#pragma once

#include "services/CharmDefinition.hpp"

#include <QString>

#include <functional>

namespace velmora {

class ChimeSounds;

// The chime that ends a charm's ritual: a fixed table from charm id to one of the four chime names, and the
// player that sounds it at a quarter of full volume when sounds are on. Main thread only.
class RitualSound {
public:
    static constexpr float volume = 0.25f;

    // `soundEnabled` (the user's sound setting) is read on every call; empty: never sounds.
    RitualSound(ChimeSounds& sounds, std::function<bool()> soundEnabled);

    // The chime name of an id: exact, case-sensitive lookup; "Tink" for every id not in the table.
    static QString ritualSound(const CharmID& id);

    // Plays the named chime when sounds are on; a chime still ringing restarts from its beginning.
    void play(const QString& name) const;
    void playRitualSound(const CharmID& id) const;

private:
    ChimeSounds& sounds_;
    std::function<bool()> soundEnabled_;
};

} // namespace velmora
