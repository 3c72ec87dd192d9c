#include "platform/AudioPlayer.hpp"

#include <AL/al.h>

#include <algorithm>
#include <cmath>

namespace velmora {

AudioPlayer::AudioPlayer(std::shared_ptr<const AudioClip> clip, std::shared_ptr<AudioEngine> engine)
    : clip_(std::move(clip)), engine_(std::move(engine))
{}

AudioPlayer::~AudioPlayer()
{
    if (source_ != 0 && engine_ && engine_->makeCurrent()) {
        alSourceStop(source_);
        // The source must let go of the buffer before buffer_.reset(), as OpenAL does not delete a
        // buffer still attached to a source.
        alSourcei(source_, AL_BUFFER, 0);
        alDeleteSources(1, &source_);
    }
    source_ = 0;
    buffer_.reset();
}

std::unique_ptr<AudioPlayer> AudioPlayer::fromFile(const QString& path, std::shared_ptr<AudioEngine> engine)
{
    if (!engine)
        return nullptr;
    auto clip = engine->clip(path);
    if (!clip)
        return nullptr;
    return std::make_unique<AudioPlayer>(std::move(clip), std::move(engine));
}

void AudioPlayer::setVolume(float volume)
{
    // clamp() would pass NaN through, so finiteness is tested first; infinity gives 0 too, not 1.
    volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    applySettings();
}

void AudioPlayer::setRate(float rate)
{
    rate_ = std::isfinite(rate) ? std::clamp(rate, minRate, maxRate) : 1.0f;
    applySettings();
}

void AudioPlayer::setLooping(bool loops)
{
    looping_ = loops;
    applySettings();
}

bool AudioPlayer::ensureSource()
{
    if (source_ != 0)
        return engine_->makeCurrent();
    if (!engine_ || !clip_)
        return false;
    buffer_ = engine_->bufferFor(clip_);
    if (!buffer_ || !engine_->makeCurrent())
        return false;
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return false;
    // Plain playback, not placed in space.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer_->id));
    // One check covers all the calls since the source was made, because OpenAL keeps the first
    // error until it is read.
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &source);
        return false;
    }
    source_ = source;
    return true;
}

void AudioPlayer::applySettings()
{
    if (source_ == 0 || !engine_->makeCurrent())
        return;
    alSourcef(source_, AL_GAIN, volume_);
    alSourcef(source_, AL_PITCH, rate_);
    alSourcei(source_, AL_LOOPING, looping_ ? AL_TRUE : AL_FALSE);
}

bool AudioPlayer::play()
{
    if (!ensureSource())
        return false;
    applySettings();
    // alSourcePlay() on a playing source would restart it from the beginning.
    if (isPlaying())
        return true;
    alGetError();
    alSourcePlay(source_);
    return alGetError() == AL_NO_ERROR;
}

void AudioPlayer::stop()
{
    if (source_ != 0 && engine_->makeCurrent())
        alSourceStop(source_);
}

bool AudioPlayer::isPlaying() const
{
    if (source_ == 0 || !engine_->makeCurrent())
        return false;
    ALint state = AL_STOPPED;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

} // namespace velmora
