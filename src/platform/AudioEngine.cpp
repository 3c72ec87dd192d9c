#include "platform/AudioEngine.hpp"

#include "platform/MonotonicClock.hpp"

#include <AL/al.h>
#include <AL/alc.h>
#include <sndfile.h>

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <limits>

namespace velmora {

namespace {
constexpr double reopenInterval = 5.0; // a missing device is looked for again at most this often
// A full cache first drops clips held nowhere else; if none can go, new clips are returned
// uncached.
constexpr int maxCachedClips = 64;

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Without a sound card, OpenAL's ALSA backend makes the ALSA library print a screenful on every attempt; the
// one line below says what matters. The library is loaded here (OpenAL loads the same one later) only to
// take its messages; with no ALSA at all there is nothing to quiet.
void quietSoundLibraries()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The last 0 keeps a level already set in the environment.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&ignoreAlsaMessage);
}

void reportNoDevice()
{
    static bool reported = false;
    if (!reported)
        std::fputs("velmora: no audio output device; sounds are off\n", stderr);
    reported = true;
}

} // namespace

bool AudioClip::isValid() const
{
    return sampleRate >= 8000 && sampleRate <= 192000 && (channels == 1 || channels == 2) && !samples.empty()
           && samples.size() % static_cast<std::size_t>(channels) == 0;
}

AudioEngine::Buffer::~Buffer()
{
    // The engine is a plain pointer and must outlive the buffer; AudioPlayer keeps it alive with a
    // shared_ptr. After close() makeCurrent() is false, so no OpenAL call is made.
    if (id != 0 && engine->makeCurrent())
        alDeleteBuffers(1, &id);
}

AudioEngine::AudioEngine(QByteArray deviceName) : deviceName_(std::move(deviceName)) {}

AudioEngine::~AudioEngine()
{
    // Buffers go first, since deleting them needs the context that close() destroys.
    buffers_.clear();
    clips_.clear();
    close();
}

void AudioEngine::close()
{
    closed_ = true;
    if (context_) {
        if (alcGetCurrentContext() == context_)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(context_));
        context_ = nullptr;
    }
    // The device comes after its context: OpenAL refuses to close one that still has contexts.
    if (device_) {
        alcCloseDevice(static_cast<ALCdevice*>(device_));
        device_ = nullptr;
    }
}

std::shared_ptr<AudioEngine> AudioEngine::shared()
{
    // Never destroyed: players held by other long-lived objects may outlive static destruction order.
    static auto* engine = new std::shared_ptr<AudioEngine>(std::make_shared<AudioEngine>());
    return *engine;
}

bool AudioEngine::ensureOpen()
{
    if (context_)
        return true;
    if (closed_)
        return false;
    const double now = monotonicSeconds();
    // The initial -1 lets the first call through. After a failed attempt at 100 s, a call at 103 s
    // returns false and one at 105 s tries again.
    if (lastOpenAttempt_ > 0.0 && now - lastOpenAttempt_ < reopenInterval)
        return false;
    lastOpenAttempt_ = now;

    quietSoundLibraries();
    ALCdevice* device = alcOpenDevice(deviceName_.isEmpty() ? nullptr : deviceName_.constData());
    if (!device) {
        reportNoDevice();
        return false;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        return false;
    }
    device_ = device;
    context_ = context;
    return makeCurrent();
}

bool AudioEngine::makeCurrent()
{
    if (!context_)
        return false;
    auto* context = static_cast<ALCcontext*>(context_);
    // The current context is shared by the whole process, so another engine may have replaced this
    // one's.
    if (alcGetCurrentContext() != context)
        return alcMakeContextCurrent(context) == ALC_TRUE;
    return true;
}

std::shared_ptr<AudioEngine::Buffer> AudioEngine::bufferFor(const std::shared_ptr<const AudioClip>& clip)
{
    if (!clip || !clip->isValid() || !ensureOpen() || !makeCurrent())
        return nullptr;

    // Forget buffers whose clip is gone and that no player holds any more.
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        if (it->second.clip.expired() && it->second.buffer.use_count() == 1)
            it = buffers_.erase(it);
        else
            ++it;
    }

    const auto found = buffers_.find(clip.get());
    if (found != buffers_.end() && found->second.clip.lock() == clip)
        return found->second.buffer;

    const std::size_t bytes = clip->samples.size() * sizeof(std::int16_t);
    if (bytes > static_cast<std::size_t>(std::numeric_limits<ALsizei>::max()))
        return nullptr;
    alGetError();
    auto buffer = std::make_shared<Buffer>();
    buffer->engine = this;
    alGenBuffers(1, &buffer->id);
    if (alGetError() != AL_NO_ERROR) {
        buffer->id = 0;
        return nullptr;
    }
    alBufferData(buffer->id, clip->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, clip->samples.data(),
                 static_cast<ALsizei>(bytes), clip->sampleRate);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    buffers_[clip.get()] = BufferEntry{clip, buffer};
    return buffer;
}

std::shared_ptr<const AudioClip> AudioEngine::clip(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    const auto found = clips_.constFind(path);
    if (found != clips_.constEnd())
        return found.value();
    // Failures are not cached, so a later call tries the file again.
    auto decoded = decodeFile(path);
    if (!decoded)
        return nullptr;
    if (clips_.size() >= maxCachedClips) {
        for (auto it = clips_.begin(); it != clips_.end();) {
            if (it.value().use_count() == 1)
                it = clips_.erase(it);
            else
                ++it;
        }
    }
    if (clips_.size() < maxCachedClips)
        clips_.insert(path, decoded);
    return decoded;
}

std::shared_ptr<const AudioClip> AudioEngine::decodeFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0 || info.size() > maxFileBytes)
        return nullptr;

    SF_INFO format{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &format);
    if (!file)
        return nullptr;
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{file};

    if (format.samplerate < 8000 || format.samplerate > 192000 || format.channels < 1 || format.channels > 8
        || format.frames <= 0)
        return nullptr;
    const double seconds = static_cast<double>(format.frames) / format.samplerate;
    // The file size alone does not bound the decoded size. At 30 s, 192000 Hz and 8 channels, raw
    // takes 92,160,000 bytes, the most these limits allow.
    if (!std::isfinite(seconds) || seconds > maxClipSeconds)
        return nullptr;

    const auto frames = static_cast<std::size_t>(format.frames);
    const auto inChannels = static_cast<std::size_t>(format.channels);
    std::vector<std::int16_t> raw(frames * inChannels);
    const sf_count_t read = sf_readf_short(file, raw.data(), static_cast<sf_count_t>(frames));
    if (read <= 0)
        return nullptr;
    // The decoder may deliver fewer frames than the header promised; only those read are kept.
    const auto got = static_cast<std::size_t>(read);

    auto clip = std::make_shared<AudioClip>();
    clip->sampleRate = format.samplerate;
    clip->channels = inChannels >= 2 ? 2 : 1;
    if (inChannels <= 2) {
        raw.resize(got * inChannels);
        clip->samples = std::move(raw);
    } else {
        // More than two channels: keep the front pair.
        clip->samples.resize(got * 2);
        // With six channels, frame 1 copies raw[6] and raw[7] to samples[2] and samples[3].
        for (std::size_t i = 0; i < got; ++i) {
            clip->samples[2 * i] = raw[i * inChannels];
            clip->samples[2 * i + 1] = raw[i * inChannels + 1];
        }
    }
    if (!clip->isValid())
        return nullptr;
    return clip;
}

} // namespace velmora
