#include "fx/FxSounds.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

FxSounds::FxSounds(Services services) : services_(std::move(services)) {}

float FxSounds::playbackRate(double rate)
{
    if (std::isnan(rate))
        return 1.0f;
    // Infinite rates need no check of their own: they end at 0.5 or 2 like other values out of
    // range.
    return static_cast<float>(rate <= 0.5 ? 0.5 : std::min(2.0, rate));
}

float FxSounds::playbackVolume(double volume)
{
    // A volume of 0.8 gives 0.4, and one of 3 gives 0.5.
    if (!std::isfinite(volume))
        return 0.0f;
    // A description's full volume plays at half the player's scale.
    return static_cast<float>(std::clamp(volume, 0.0, 1.0)) * 0.5f;
}

void FxSounds::play(const std::optional<QString>& name, double volume, double rate, bool loop)
{
    if (!name)
        return;
    if (!services_.soundEnabled || !services_.soundEnabled())
        return;
    if (!services_.soundURL)
        return;
    const std::optional<QUrl> url = services_.soundURL(*name);
    if (!url || !url->isLocalFile())
        return;
    std::unique_ptr<AudioPlayer> player = AudioPlayer::fromFile(url->toLocalFile(), services_.engine);
    if (!player)
        return;

    // Ended one-shots are removed only here, so the last ones stay in the list until another sound
    // gets this far.
    std::erase_if(playing_, [](const std::unique_ptr<AudioPlayer>& p) { return !p->isPlaying(); });

    player->setRate(playbackRate(rate));
    player->setVolume(playbackVolume(volume));
    player->setLooping(loop);
    player->play();

    if (loop)
        loops_[*name] = std::move(player); // the player it replaces stops as it goes
    else
        playing_.push_back(std::move(player));
}

void FxSounds::stopLoop(const QString& name)
{
    const auto it = loops_.find(name);
    if (it == loops_.end())
        return;
    // Erasing the entry would destroy the player, so it is moved out first and is still alive for
    // the stop call.
    std::unique_ptr<AudioPlayer> player = std::move(it->second);
    loops_.erase(it);
    player->stop();
}

void FxSounds::stopLoops()
{
    for (auto& [name, player] : loops_)
        player->stop();
    loops_.clear();
}

void FxSounds::prefetch(const QSet<QString>& names) const
{
    if (!services_.soundURL)
        return;
    for (const QString& name : names)
        services_.soundURL(name);
}

QStringList FxSounds::loopNames() const
{
    QStringList names;
    for (const auto& entry : loops_)
        names.append(entry.first);
    return names;
}

const AudioPlayer* FxSounds::loop(const QString& name) const
{
    const auto it = loops_.find(name);
    return it == loops_.end() ? nullptr : it->second.get();
}

} // namespace velmora
