#pragma once

#include "platform/AudioEngine.hpp"
#include "platform/AudioPlayer.hpp"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// The sounds of one charm's effects: one-shot sounds that are kept until they end, and named loops that run
// until stopped, at most one per name. Sound files come from the catalog by name. Every failure is silent.
// Main thread only.
class FxSounds {
public:
    // Where the sound setting and the files come from, and where they play; an empty one plays nothing.
    struct Services {
        std::function<bool()> soundEnabled;
        // The local file of a sound name of the catalog's "sounds" map, or none (may start its download).
        std::function<std::optional<QUrl>(const QString&)> soundURL;
        std::shared_ptr<AudioEngine> engine;
    };

    explicit FxSounds(Services services);
    FxSounds(const FxSounds&) = delete;
    FxSounds& operator=(const FxSounds&) = delete;

    // The playback rate and volume that a description's rate and volume play at: the rate within 0.5...2
    // (1 when not a number), half the volume within 0...1 (0 when not finite).
    static float playbackRate(double rate);
    static float playbackVolume(double volume);

    // Plays a named sound once, or as the loop of that name (replacing, and so stopping, an earlier one).
    // Nothing at all while sounds are off, not even the catalog lookup.
    void play(const std::optional<QString>& name, double volume, double rate, bool loop);
    void stopLoop(const QString& name);
    void stopLoops();
    // Looks each name up so that missing files start downloading now; the answers are dropped.
    void prefetch(const QSet<QString>& names) const;

    // What plays, for the owner's tests and diagnostics.
    std::size_t oneShotCount() const { return playing_.size(); }
    QStringList loopNames() const;
    const AudioPlayer* loop(const QString& name) const;
    const AudioPlayer* lastOneShot() const { return playing_.empty() ? nullptr : playing_.back().get(); }

private:
    Services services_;
    std::vector<std::unique_ptr<AudioPlayer>> playing_;
    std::map<QString, std::unique_ptr<AudioPlayer>> loops_;
};

} // namespace velmora
