// Writes the particle show's sounds as FLAC files: fizz (a fuse's loop), bang, pop, burst and chime.
// Every sample comes from fixed formulas and a seeded generator, so the files are the same on every run.

#include "SoundSynth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

using velmora::synth::LowPass;
using velmora::synth::Noise;
using velmora::synth::normalise;

constexpr int rate = 44100;
constexpr double pi = std::numbers::pi;

std::vector<double> samples(double seconds)
{
    return std::vector<double>(static_cast<std::size_t>(seconds * rate), 0.0);
}

// Short fades at both ends so that no sound starts or stops with a click.
void fadeEnds(std::vector<double>& s, double in, double out)
{
    const auto nIn = static_cast<std::size_t>(in * rate);
    const auto nOut = static_cast<std::size_t>(out * rate);
    for (std::size_t i = 0; i < nIn && i < s.size(); ++i)
        s[i] *= static_cast<double>(i) / static_cast<double>(nIn);
    for (std::size_t i = 0; i < nOut && i < s.size(); ++i)
        s[s.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(nOut);
}

// A fuse: bright hiss that flutters, with sputters. Its two ends are crossfaded so that it loops seamlessly.
std::vector<double> fizz()
{
    const double length = 1.2;
    const double overlap = 0.2;
    std::vector<double> raw = samples(length + overlap);
    Noise noise(0x5eed01);
    LowPass body(rate, 5200);
    LowPass rumble(rate, 900);
    double sputter = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double white = noise.next();
        const double bright = white - rumble(white); // above about 900 Hz
        const double hiss = body(bright);
        const double flutter = 0.75 + 0.25 * std::sin(2 * pi * 7.3 * t) * std::sin(2 * pi * 2.1 * t + 1);
        if (noise.unit() < 0.0009)
            sputter = 1;
        sputter *= 0.9992;
        raw[i] = hiss * flutter * (0.8 + 1.6 * sputter);
    }
    const auto n = static_cast<std::size_t>(length * rate);
    const auto o = static_cast<std::size_t>(overlap * rate);
    std::vector<double> s(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t i = 0; i < o; ++i) {
        const double w = static_cast<double>(i) / static_cast<double>(o);
        s[i] = s[i] * w + raw[n + i] * (1 - w);
    }
    normalise(s, 0.6);
    return s;
}

// An explosion: a falling low thump under a burst of noise that darkens as it dies away.
std::vector<double> bang()
{
    std::vector<double> s = samples(1.6);
    Noise noise(0x5eed02);
    LowPass dark(rate, 1800);
    LowPass darker(rate, 400);
    double phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double hertz = 38 + 70 * std::exp(-t * 9);
        phase += 2 * pi * hertz / rate;
        const double thump = std::sin(phase) * std::exp(-t * 4.5);
        const double crack = noise.next() * std::exp(-t * 40);
        const double roar = (t < 0.02 ? dark(noise.next()) : darker(noise.next()) * 2.5) * std::exp(-t * 3.2);
        s[i] = 0.9 * thump + 0.5 * crack + 0.8 * roar;
    }
    fadeEnds(s, 0.0015, 0.2);
    normalise(s, 0.9);
    return s;
}

// A popper: a dry click with a short hollow tone.
std::vector<double> pop()
{
    std::vector<double> s = samples(0.28);
    Noise noise(0x5eed03);
    LowPass soft(rate, 3000);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double click = soft(noise.next()) * std::exp(-t * 90);
        const double hollow = std::sin(2 * pi * (520 - 900 * t) * t) * std::exp(-t * 28);
        s[i] = 1.2 * click + 0.7 * hollow;
    }
    fadeEnds(s, 0.0008, 0.05);
    normalise(s, 0.85);
    return s;
}

// A star bursting: a soft thud, then a shower of crackles that thins out.
std::vector<double> burst()
{
    std::vector<double> s = samples(1.3);
    Noise noise(0x5eed04);
    LowPass thud(rate, 300);
    double crackle = 0;
    double sign = 1;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double density = 0.004 * std::exp(-t * 2.6);
        if (t > 0.05 && noise.unit() < density) {
            crackle = 0.4 + 0.6 * noise.unit();
            sign = noise.next() < 0 ? -1 : 1;
        }
        crackle *= 0.93;
        const double body = thud(noise.next()) * 4 * std::exp(-t * 12);
        s[i] = body + sign * crackle * noise.next();
    }
    fadeEnds(s, 0.001, 0.15);
    normalise(s, 0.8);
    return s;
}

// A small bell: inharmonic partials that ring out at different rates.
std::vector<double> chime()
{
    std::vector<double> s = samples(1.8);
    struct Partial {
        double ratio, gain, decay;
    };
    const Partial partials[] = {{1.0, 1.0, 2.2}, {2.76, 0.5, 3.4}, {5.40, 0.28, 5.0}, {8.93, 0.14, 7.5}};
    const double base = 1046.5;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double x = 0;
        for (const Partial& p : partials)
            x += p.gain * std::sin(2 * pi * base * p.ratio * t) * std::exp(-t * p.decay);
        s[i] = x;
    }
    fadeEnds(s, 0.002, 0.1);
    normalise(s, 0.7);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <sounds folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    struct Sound {
        const char* name;
        std::vector<double> (*make)();
    };
    const Sound sounds[] = {{"fizz", fizz}, {"bang", bang}, {"pop", pop}, {"burst", burst}, {"chime", chime}};
    for (const Sound& sound : sounds)
        if (!velmora::synth::writeFlac(folder + "/" + sound.name + ".flac", sound.make(), rate))
            return 1;
    return 0;
}
