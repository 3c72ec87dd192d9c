/*
 * Makes sound files in a temporary folder and resolves their names for FxSounds. addTone and
 * addBroken record each path in a map; the functions handed out by services consult that map and
 * the sound switch at every call, so later changes to the library take effect at once.
 */
#include "support/SoundLibrary.hpp"

#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace velmora::test {

SoundLibrary::SoundLibrary() = default;

void SoundLibrary::addTone(const QString& name, double seconds, double amplitude, double hertz)
{
    constexpr int rate = 44100;
    const QString path = folder_.filePath(name + QStringLiteral(".wav"));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return;
    // The length is cut to whole frames: 0.5 seconds gives 22050.
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hertz * double(i) / rate));
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    // Reached only when the file could be opened, so a tone that failed stays an unknown name.
    files_.insert(name, path);
}

void SoundLibrary::addBroken(const QString& name)
{
    const QString path = folder_.filePath(name + QStringLiteral(".wav"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("not a sound");
    files_.insert(name, path);
}

FxSounds::Services SoundLibrary::services(std::shared_ptr<AudioEngine> engine)
{
    FxSounds::Services s;
    s.soundEnabled = [this] { return soundEnabled; };
    s.soundURL = [this](const QString& name) -> std::optional<QUrl> {
        // Logged before the search, so names without a file appear too.
        lookups.append(name);
        const auto it = files_.constFind(name);
        if (it == files_.constEnd())
            return std::nullopt;
        return QUrl::fromLocalFile(*it);
    };
    s.engine = std::move(engine);
    return s;
}

} // namespace velmora::test
