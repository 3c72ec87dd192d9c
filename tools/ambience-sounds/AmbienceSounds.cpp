// Writes whoosh.flac, hiss.flac and engine_<name>.flac for every engine of the vehicle rev into the folder
// given as the only argument. Everything is synthesized from a fixed-seed generator, so every run writes the
// same samples.

#include "SoundSynth.hpp"
#include "fx/RevTimeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

using velmora::RevTimeline;
using velmora::synth::LowPass;
using velmora::synth::Noise;
using velmora::synth::normalise;
using velmora::synth::writeFlac;

constexpr int rate = 16000;
// Samples keep 12 bits: the files stay small (the encoder drops the unused low bits), and engine rumble and
// noise lose nothing that is heard at these volumes.
constexpr int keptBits = 12;
constexpr double pi = std::numbers::pi;

// Peak level of every sound.
constexpr double loudest = 0.89;

bool write(const std::string& path, std::vector<double> samples)
{
    normalise(samples, loudest);
    return writeFlac(path, samples, rate, keptBits);
}

// Air rushing past: noise through a low-pass whose corner sweeps up and down, swelling in and dying away.
std::vector<double> whoosh()
{
    Noise noise = Noise::spread(1);
    LowPass a(rate), b(rate);
    const int n = int(0.55 * rate);
    std::vector<double> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double env = std::min(t / 0.09, 1.0) * std::exp(-std::max(t - 0.09, 0.0) * 7);
        const double corner = 300 + 2200 * std::sin(pi * std::min(t / 0.5, 1.0));
        const double x = b(a(noise.next(), corner), corner * 1.3);
        out[size_t(i)] = x * env;
    }
    return out;
}

// Gas through a nozzle: bright noise (the low end taken away) with a short rise and a long even body.
std::vector<double> hiss()
{
    Noise noise = Noise::spread(2);
    LowPass low(rate), smooth(rate);
    const int n = int(1.2 * rate);
    std::vector<double> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double env =
            std::min(t / 0.04, 1.0) * std::min((1.2 - t) / 0.35, 1.0) * (0.9 + 0.1 * std::sin(2 * pi * 7 * t));
        const double x = noise.next();
        const double bright = x - low(x, 1800);
        out[size_t(i)] = smooth(bright, 7000) * env;
    }
    return out;
}

struct Engine {
    const char* name;
    double idleHz, topHz; // firing rate at rest and at full level
    double body;          // weight of the firing's harmonics
    int harmonics;
    double uneven;  // 0 even firing, 1 pairs of beats
    double rough;   // noise in each firing
    double whine;   // a pure tone riding on the level (electric motor, gears)
    double whineHz; // its pitch at full level
    double turbo;   // a whistle that rises with the level
    double clatter; // sharp clicks at each firing
    double volume;
};

// The engine's level follows the rev's timeline, as the shake and lights on screen do, and the sound fades out
// with the rev's end.
std::vector<double> engine(const Engine& e, std::uint64_t seed)
{
    Noise noise = Noise::spread(seed);
    LowPass tone(rate), grit(rate), hum(rate);
    const int n = int(RevTimeline::length * rate);
    std::vector<double> out(static_cast<size_t>(n));
    double level = 0, phase = 0, whinePhase = 0, turboPhase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        level = RevTimeline::follow(level, t, 1.0 / rate);

        const double hz = e.idleHz + (e.topHz - e.idleHz) * level;
        phase += hz / rate;
        const double within = phase - std::floor(phase);
        // Firing pulses: harmonics of the firing rate, each beat's strength swayed by the unevenness.
        double pulse = 0;
        for (int k = 1; k <= e.harmonics; ++k)
            pulse += std::sin(2 * pi * k * phase) / std::pow(double(k), 0.8);
        const double beat = 1 - e.uneven * 0.5 * (1 + std::cos(pi * phase));
        const double kick = std::exp(-within * 6);
        double s = e.body * tone(pulse * beat, 400 + 2500 * level) * (0.6 + 0.4 * kick);
        s += e.rough * grit(noise.next(), 900 + 2000 * level) * kick * beat;
        s += e.clatter * noise.next() * std::exp(-within * 40);
        if (e.whine > 0) {
            whinePhase += (e.whineHz * (0.2 + 0.8 * level)) / rate;
            s += e.whine * (std::sin(2 * pi * whinePhase) + 0.3 * std::sin(4 * pi * whinePhase)) * (0.3 + 0.7 * level);
        }
        if (e.turbo > 0) {
            turboPhase += (1800 + 2600 * level) / rate;
            s += e.turbo * level * level * std::sin(2 * pi * turboPhase);
        }
        s += 0.05 * hum(noise.next(), 120);
        const double fade = std::clamp((RevTimeline::length - t) / RevTimeline::fadeOut, 0.0, 1.0);
        const double env = std::min(t / 0.04, 1.0) * fade;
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
