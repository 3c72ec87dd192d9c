#pragma once

#include "platform/AudioEngine.hpp"

#include <QString>

#include <memory>

namespace velmora {

// One sound with its own OpenAL source: volume, rate (the pitch follows it), looping. Releasing the player
// stops it. Without an audio device it stays silent and `play()` answers false. Main thread only.
class AudioPlayer {
public:
    static constexpr float minRate = 0.5f;
    static constexpr float maxRate = 2.0f;

    AudioPlayer(std::shared_ptr<const AudioClip> clip, std::shared_ptr<AudioEngine> engine = AudioEngine::shared());
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // A player for a sound file, decoded once per path by the engine; null when the file cannot be used.
    static std::unique_ptr<AudioPlayer> fromFile(const QString& path,
                                                 std::shared_ptr<AudioEngine> engine = AudioEngine::shared());

    // 0 to 1; anything else is clamped, a non-finite value counts as 0.
    void setVolume(float volume);
    float volume() const { return volume_; }
    // minRate to maxRate; a non-finite value counts as 1.
    void setRate(float rate);
    float rate() const { return rate_; }
    void setLooping(bool loops);
    bool isLooping() const { return looping_; }

    // Starts from the beginning, or goes on when already playing; false when nothing can sound.
    bool play();
    // Stops; the next `play()` starts from the beginning.
    void stop();
    bool isPlaying() const;

    double duration() const { return clip_ ? clip_->duration() : 0.0; }

private:
    bool ensureSource();
    void applySettings();

    std::shared_ptr<const AudioClip> clip_;
    std::shared_ptr<AudioEngine> engine_;
    std::shared_ptr<AudioEngine::Buffer> buffer_;
    unsigned source_ = 0;
    float volume_ = 1.0f;
    float rate_ = 1.0f;
    bool looping_ = false;
};

} // namespace velmora
