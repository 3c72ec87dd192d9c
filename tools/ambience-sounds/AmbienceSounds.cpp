// Writes whoosh.flac, hiss.flac and engine_<name>.flac for every engine of the vehicle rev into the folder
// given as the only argument. Everything is synthesized from a fixed-seed generator, so every run writes the
// same samples.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int rate = 16000;
// Samples keep 12 bits: the files stay small (the encoder drops the unused low bits), and engine rumble and
// noise lose nothing that is heard at these volumes.
constexpr int keptBits = 12;
constexpr double pi = std::numbers::pi;

// A small fixed-seed generator: the same noise on every machine.
struct Noise {
    std::uint64_t state;
    explicit Noise(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double next() // uniform in [-1, 1)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return double(state >> 11) / double(1ull << 52) - 1.0;
    }
};

// One-pole low-pass at the given corner.
struct LowPass {
    double y = 0;
    double step(double x, double hz)
    {
        const double a = 1 - std::exp(-2 * pi * hz / rate);
        y += a * (x - y);
        return y;
    }
};

bool write(const std::string& path, std::vector<double> samples)
{
    double peak = 0;
    for (double s : samples)
        peak = std::max(peak, std::abs(s));
    const double gain = peak > 0 ? 0.89 / peak : 0;
    std::vector<short> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
    {
        constexpr int step = 1 << (16 - keptBits);
        const long level = std::lround(std::clamp(samples[i] * gain, -1.0, 1.0) * (32767 / step));
        pcm[i] = short(level * step);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const sf_count_t written = sf_write_short(file, pcm.data(), sf_count_t(pcm.size()));
    sf_close(file);
    return written == sf_count_t(pcm.size());
}

// Air rushing past: noise through a low-pass whose corner sweeps up and down, swelling in and dying away.
std::vector<double> whoosh()
{
    Noise noise(1);
    LowPass a, b;
    const int n = int(0.55 * rate);
    std::vector<double> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double env = std::min(t / 0.09, 1.0) * std::exp(-std::max(t - 0.09, 0.0) * 7);
        const double corner = 300 + 2200 * std::sin(pi * std::min(t / 0.5, 1.0));
        const double x = b.step(a.step(noise.next(), corner), corner * 1.3);
        out[size_t(i)] = x * env;
    }
    return out;
}

// Gas through a nozzle: bright noise (the low end taken away) with a short rise and a long even body.
std::vector<double> hiss()
{
    Noise noise(2);
    LowPass low, smooth;
    const int n = int(1.2 * rate);
    std::vector<double> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double env = std::min(t / 0.04, 1.0) * std::min((1.2 - t) / 0.35, 1.0) * (0.9 + 0.1 * std::sin(2 * pi * 7 * t));
        const double x = noise.next();
        const double bright = x - low.step(x, 1800);
        out[size_t(i)] = smooth.step(bright, 7000) * env;
    }
    return out;
}

struct Engine {
    const char* name;
    double idleHz, topHz; // firing rate at rest and at full level
    double body;          // weight of the firing's harmonics
    int harmonics;
    double uneven;   // 0 even firing, 1 pairs of beats
    double rough;    // noise in each firing
    double whine;    // a pure tone riding on the level (electric motor, gears)
    double whineHz;  // its pitch at full level
    double turbo;    // a whistle that rises with the level
    double clatter;  // sharp clicks at each firing
    double volume;
};

// The rev's own timeline: the level rises to 1 at 0.35 s, falls at 0.72 s, rises to 0.7 at 1.45 s, falls at
// 1.62 s, and the whole sound fades out from 2.5 s to 2.9 s.
std::vector<double> engine(const Engine& e, std::uint64_t seed)
{
    Noise noise(seed);
    LowPass tone, grit, hum;
    const int n = int(2.9 * rate);
    std::vector<double> out(static_cast<size_t>(n));
    double level = 0, phase = 0, whinePhase = 0, turboPhase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        double target = 0;
        if (t >= 0.35 && t < 0.72)
            target = 1;
        else if (t >= 1.45 && t < 1.62)
            target = 0.7;
        const double tau = target > level ? 0.1 : 0.35;
        level += (1 - std::exp(-1.0 / rate / tau)) * (target - level);

        const double hz = e.idleHz + (e.topHz - e.idleHz) * level;
        phase += hz / rate;
        const double within = phase - std::floor(phase);
        // Firing pulses: harmonics of the firing rate, each beat's strength swayed by the unevenness.
        double pulse = 0;
        for (int k = 1; k <= e.harmonics; ++k)
            pulse += std::sin(2 * pi * k * phase) / std::pow(double(k), 0.8);
        const double beat = 1 - e.uneven * 0.5 * (1 + std::cos(pi * phase));
        const double kick = std::exp(-within * 6);
        double s = e.body * tone.step(pulse * beat, 400 + 2500 * level) * (0.6 + 0.4 * kick);
        s += e.rough * grit.step(noise.next(), 900 + 2000 * level) * kick * beat;
        s += e.clatter * noise.next() * std::exp(-within * 40);
        if (e.whine > 0) {
            whinePhase += (e.whineHz * (0.2 + 0.8 * level)) / rate;
            s += e.whine * (std::sin(2 * pi * whinePhase) + 0.3 * std::sin(4 * pi * whinePhase)) * (0.3 + 0.7 * level);
        }
        if (e.turbo > 0) {
            turboPhase += (1800 + 2600 * level) / rate;
            s += e.turbo * level * level * std::sin(2 * pi * turboPhase);
        }
        s += 0.05 * hum.step(noise.next(), 120);
        const double env = std::min(t / 0.04, 1.0) * std::clamp((2.9 - t) / 0.4, 0.0, 1.0);
        out[size_t(i)] = s * env * e.volume;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = write(dir + "/whoosh.flac", whoosh()) && write(dir + "/hiss.flac", hiss());
    const Engine engines[] = {
        {"single", 14, 70, 1.0, 6, 0.0, 0.5, 0, 0, 0, 0.05, 1},
        {"vtwin", 16, 80, 1.0, 7, 0.9, 0.4, 0, 0, 0, 0.03, 1},
        {"twin", 22, 110, 0.9, 7, 0.2, 0.3, 0, 0, 0, 0.03, 1},
        {"i4bike", 40, 260, 0.8, 9, 0.0, 0.25, 0.15, 900, 0, 0.02, 1},
        {"v8", 28, 130, 1.0, 8, 0.5, 0.35, 0, 0, 0, 0.02, 1},
        {"v12", 55, 300, 0.8, 12, 0.0, 0.15, 0.1, 1200, 0, 0.0, 1},
        {"flat6", 42, 220, 0.9, 10, 0.15, 0.35, 0, 0, 0, 0.02, 1},
        {"turbo6", 42, 210, 0.9, 10, 0.1, 0.3, 0, 0, 0.12, 0.02, 1},
        {"small", 30, 140, 0.8, 6, 0.1, 0.3, 0, 0, 0, 0.03, 1},
        {"diesel", 18, 65, 1.0, 6, 0.1, 0.4, 0, 0, 0, 0.25, 1},
        {"luxury", 30, 110, 0.6, 8, 0.0, 0.05, 0, 0, 0, 0.0, 0.5},
        {"scooter", 45, 170, 0.6, 5, 0.0, 0.6, 0.1, 700, 0, 0.05, 1},
        {"electric", 0, 0, 0.0, 1, 0.0, 0.0, 0.6, 1400, 0, 0.0, 1},
    };
    std::uint64_t seed = 10;
    for (const Engine& e : engines)
        ok = write(dir + "/engine_" + e.name + ".flac", engine(e, seed++)) && ok;
    return ok ? 0 : 1;
}
