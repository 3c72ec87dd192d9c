#include "platform/ChimeSounds.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace velmora {

namespace {

constexpr int chimeRate = 44100;

struct Partial {
    double frequency; // Hz at the start
    double amplitude;
    double decay;     // seconds for the amplitude to fall to 1/e
    double glide = 0; // relative frequency change per second (negative falls)
};

struct Voice {
    double length; // seconds
    double attack; // seconds of the raised-cosine onset
    std::vector<Partial> partials;
};

// Sums decaying sines, softens the onset and the tail, and scales to a peak of 0.8 of full scale.
std::shared_ptr<const AudioClip> render(const Voice& voice)
{
    const auto frames = static_cast<std::size_t>(voice.length * chimeRate);
    std::vector<double> mix(frames, 0.0);
    for (const Partial& p : voice.partials) {
        double phase = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / chimeRate;
            const double f = p.frequency * std::max(0.2, 1.0 + p.glide * t);
            phase += 2.0 * std::numbers::pi * f / chimeRate;
            mix[i] += p.amplitude * std::exp(-t / p.decay) * std::sin(phase);
        }
    }
    const auto attackFrames = static_cast<std::size_t>(voice.attack * chimeRate);
    const auto tailFrames = std::min<std::size_t>(frames / 4, static_cast<std::size_t>(0.012 * chimeRate));
    double peak = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (i < attackFrames)
            mix[i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / attackFrames);
        const std::size_t fromEnd = frames - 1 - i;
        if (fromEnd < tailFrames)
            mix[i] *= static_cast<double>(fromEnd) / tailFrames;
        peak = std::max(peak, std::abs(mix[i]));
    }
    auto clip = std::make_shared<AudioClip>();
    clip->sampleRate = chimeRate;
    clip->channels = 1;
    clip->samples.resize(frames);
    const double scale = peak > 0.0 ? 0.8 * 32767.0 / peak : 0.0;
    for (std::size_t i = 0; i < frames; ++i)
        clip->samples[i] = static_cast<std::int16_t>(std::lround(mix[i] * scale));
    return clip;
}

Voice voiceFor(const QString& name)
{
    if (name == QLatin1String("Glass")) // a small bell: inharmonic partials, a long ring
        return {0.9,
                0.004,
                {{1760.0, 1.0, 0.30}, {1760.0 * 2.32, 0.45, 0.16}, {1760.0 * 4.07, 0.22, 0.08}, {880.0, 0.18, 0.35}}};
    if (name == QLatin1String("Ping")) // a bright struck tone with one overtone
        return {0.6, 0.003, {{1318.5, 1.0, 0.16}, {2637.0, 0.30, 0.07}, {3955.5, 0.08, 0.04}}};
    if (name == QLatin1String("Pop")) // a short low tone whose pitch falls
        return {0.14, 0.002, {{620.0, 1.0, 0.03, -3.5}, {1240.0, 0.25, 0.015, -3.5}}};
    if (name == QLatin1String("Tink")) // a tiny high tap
        return {0.25, 0.0015, {{2093.0, 1.0, 0.045}, {2093.0 * 2.76, 0.35, 0.02}}};
    return {};
}

} // namespace

ChimeSounds::ChimeSounds(std::shared_ptr<AudioEngine> engine) : engine_(std::move(engine)) {}

ChimeSounds& ChimeSounds::shared()
{
    static auto* sounds = new ChimeSounds(); // kept for the life of the process
    return *sounds;
}

QStringList ChimeSounds::names()
{
    return {QStringLiteral("Glass"), QStringLiteral("Ping"), QStringLiteral("Pop"), QStringLiteral("Tink")};
}

std::shared_ptr<const AudioClip> ChimeSounds::synthesize(const QString& name)
{
    const Voice voice = voiceFor(name);
    if (voice.partials.empty())
        return nullptr;
    return render(voice);
}

AudioPlayer* ChimeSounds::named(const QString& name)
{
    const auto found = players_.constFind(name);
    if (found != players_.constEnd())
        return found.value().get();
    auto clip = synthesize(name);
    if (!clip)
        return nullptr;
    auto player = std::make_shared<AudioPlayer>(std::move(clip), engine_);
    players_.insert(name, player);
    return player.get();
}

} // namespace velmora
