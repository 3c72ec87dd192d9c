#pragma once

#include "platform/AudioEngine.hpp"
#include "platform/AudioPlayer.hpp"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmora {

// Our own short alert chimes "Glass", "Ping", "Pop" and "Tink", synthesized on first use. Like a named sound
// of the desktop, each name has one player, so playing a name again restarts it instead of overlapping.
class ChimeSounds {
public:
    explicit ChimeSounds(std::shared_ptr<AudioEngine> engine = AudioEngine::shared());

    static ChimeSounds& shared();
    static QStringList names();

    // The synthesized sound of a name, or null for a name that is not one of ours.
    static std::shared_ptr<const AudioClip> synthesize(const QString& name);

    // The one player of that name, or null for an unknown name.
    AudioPlayer* named(const QString& name);

private:
    std::shared_ptr<AudioEngine> engine_;
    QHash<QString, std::shared_ptr<AudioPlayer>> players_;
};

} // namespace velmora
