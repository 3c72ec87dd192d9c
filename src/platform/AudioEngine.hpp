#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace velmora {

// Decoded sound: interleaved 16-bit samples, one or two channels.
struct AudioClip {
    int sampleRate = 44100;
    int channels = 1;
    std::vector<std::int16_t> samples;

    std::size_t frameCount() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    double duration() const { return sampleRate > 0 ? static_cast<double>(frameCount()) / sampleRate : 0.0; }
    bool isValid() const;
};

// The process's sound output: one OpenAL device and context, opened on first use, and the decoded-file cache.
// Main thread only. Without a usable device every player stays silent; the process says so in one line, once
// (the sound libraries' own complaints are kept off the terminal).
class AudioEngine {
public:
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    static constexpr double maxClipSeconds = 30.0;

    // `deviceName` picks an output device by name; empty means the system's default one.
    explicit AudioEngine(QByteArray deviceName = {});
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    static std::shared_ptr<AudioEngine> shared();

    // Decodes a file once and keeps it by path; null for a missing, oversized, overlong or unreadable file.
    std::shared_ptr<const AudioClip> clip(const QString& path);
    // Decoding without the cache: what `clip` does on a miss.
    static std::shared_ptr<const AudioClip> decodeFile(const QString& path);

    // Opens the device and context when not yet open; false when there is no usable device.
    bool ensureOpen();
    bool isOpen() const { return context_ != nullptr; }
    // Releases the context and the device for good (at quit): later plays stay silent.
    void close();

private:
    friend class AudioPlayer;
    // An OpenAL buffer, deleted when its last holder lets go.
    struct Buffer {
        AudioEngine* engine = nullptr;
        unsigned id = 0;
        ~Buffer();
    };

    // Makes this engine's context current; false when closed.
    bool makeCurrent();
    // The OpenAL buffer that holds `clip`, uploaded once per clip object.
    std::shared_ptr<Buffer> bufferFor(const std::shared_ptr<const AudioClip>& clip);

    struct BufferEntry {
        std::weak_ptr<const AudioClip> clip;
        std::shared_ptr<Buffer> buffer;
    };

    QByteArray deviceName_;
    void* device_ = nullptr;  // ALCdevice*
    void* context_ = nullptr; // ALCcontext*
    double lastOpenAttempt_ = -1.0;
    bool closed_ = false;
    std::unordered_map<const AudioClip*, BufferEntry> buffers_;
    QHash<QString, std::shared_ptr<const AudioClip>> clips_;
};

} // namespace velmora
