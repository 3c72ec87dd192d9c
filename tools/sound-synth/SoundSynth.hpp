#pragma once

// The building blocks of the sound tools: a fixed generator, a one-pole low-pass and a mono FLAC writer. They
// compute every sample the same way on every machine, so the tools write the same files on every run.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::synth {

// A small fixed generator (xorshift): the same numbers everywhere, whatever the standard library.
class Noise {
public:
    // Starts from the given state as it is (0 counts as 1).
    explicit Noise(std::uint64_t state) : state_(state ? state : 1) {}
    // Starts from a state spread over all bits, so that neighbouring seeds give unrelated streams.
    static Noise spread(std::uint64_t seed) { return Noise(seed * 0x9E3779B97F4A7C15ull + 1); }

    double next() // uniform in [-1, 1)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
    }
    double unit() { return (next() + 1) / 2; } // uniform in [0, 1)

private:
    std::uint64_t state_;
};

// One-pole low-pass at a corner in hertz, for a stream of `rate` samples a second.
class LowPass {
public:
    // A corner that stays.
    LowPass(int rate, double hertz) : rate_(rate), a_(coefficient(hertz)) {}
    // A corner given with every sample.
    explicit LowPass(int rate) : rate_(rate) {}

    double operator()(double x) { return y_ += a_ * (x - y_); }
    double operator()(double x, double hertz)
    {
        a_ = coefficient(hertz);
        return (*this)(x);
    }

private:
    double coefficient(double hertz) const;

    int rate_;
    double a_ = 0;
    double y_ = 0;
};

// Scales the samples so that the loudest reaches `peak`; silence stays as it is.
void normalise(std::vector<double>& samples, double peak);

// Writes mono 16-bit FLAC with only the top `keptBits` bits of each sample used (the encoder drops the unused
// low ones, which keeps noisy sounds small). Samples are clamped to [-1, 1]; no date or software strings, the
// file holds only the sound. Says why on stderr when it fails.
bool writeFlac(const std::string& path, const std::vector<double>& samples, int rate, int keptBits = 16);

} // namespace velmora::synth
