#include "SoundSynth.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace velmora::synth {

double LowPass::coefficient(double hertz) const
{
    return 1 - std::exp(-2 * std::numbers::pi * hertz / rate_);
}

void normalise(std::vector<double>& samples, double peak)
{
    double most = 0;
    for (double x : samples)
        most = std::max(most, std::abs(x));
    if (most > 0)
        for (double& x : samples)
            x *= peak / most;
}

bool writeFlac(const std::string& path, const std::vector<double>& samples, int rate, int keptBits)
{
    const int step = 1 << (16 - std::clamp(keptBits, 1, 16));
    std::vector<short> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        pcm[i] = static_cast<short>(std::lround(std::clamp(samples[i], -1.0, 1.0) * (32767 / step)) * step);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const sf_count_t written = sf_write_short(file, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    const bool ok = written == static_cast<sf_count_t>(pcm.size());
    return sf_close(file) == 0 && ok;
}

} // namespace velmora::synth
