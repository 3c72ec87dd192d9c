#include "fx/RevTimeline.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

QString committedDir()
{
    return qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/catalog/sounds");
}

struct Decoded {
    int rate = 0, channels = 0;
    std::vector<float> samples;
};

// A file that cannot be opened gives rate 0, channels 0 and no samples, so the caller has to test
// those before it divides by the rate.
Decoded decode(const QString& path)
{
    Decoded out;
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return out;
    out.rate = info.samplerate;
    out.channels = info.channels;
    // sf_readf_float counts frames, not samples, and writes one float per channel for each frame,
    // so the buffer needs frames times channels.
    out.samples.resize(size_t(info.frames * info.channels));
    sf_readf_float(file, out.samples.data(), info.frames);
    sf_close(file);
    return out;
}

// `from` and `to` are seconds. The index ignores the channel count, so this holds for mono only.
// The end is cut to the samples there are, and an empty stretch gives 0.
double rms(const std::vector<float>& s, double from, double to, int rate)
{
    double sum = 0;
    const size_t a = size_t(from * rate), b = std::min(s.size(), size_t(to * rate));
    for (size_t i = a; i < b; ++i)
        sum += double(s[i]) * s[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// Runs the tool into `dir`; an empty text when it succeeded, else what went wrong.
std::string writeSounds(const QString& dir)
{
    QProcess tool;
    tool.start(QStringLiteral(VELMORA_AMBIENCE_SOUNDS), {dir});
    if (!tool.waitForFinished(30000))
        return "the tool did not finish";
    if (tool.exitCode() != 0)
        return tool.readAllStandardError().toStdString();
    return {};
}

// Running sums of a per-sample quantity, for its mean over any span.
struct Sums {
    std::vector<double> at{0};
    void add(double x) { at.push_back(at.back() + x); }
    double mean(double from, double to, int rate) const
    {
        const auto last = double(at.size() - 1);
        const auto a = size_t(std::clamp(from * rate, 0.0, last)), b = size_t(std::clamp(to * rate, 0.0, last));
        return b > a ? (at[b] - at[a]) / double(b - a) : 0;
    }
};

double correlation(const std::vector<double>& x, const std::vector<double>& y)
{
    double mx = 0, my = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        mx += x[i] / double(x.size());
        my += y[i] / double(y.size());
    }
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        xy += (x[i] - mx) * (y[i] - my);
        xx += (x[i] - mx) * (x[i] - mx);
        yy += (y[i] - my) * (y[i] - my);
    }
    return xy / std::sqrt(xx * yy);
}

} // namespace

TEST(AmbienceSoundsTest, EverySoundIsThereShortAndAudible)
{
    struct Case {
        const char* name;
        double seconds;
    };
    const Case cases[] = {{"whoosh", 0.55},       {"hiss", 1.2},           {"engine_single", 2.9},
                          {"engine_vtwin", 2.9},  {"engine_twin", 2.9},    {"engine_i4bike", 2.9},
                          {"engine_v8", 2.9},     {"engine_v12", 2.9},     {"engine_flat6", 2.9},
                          {"engine_turbo6", 2.9}, {"engine_small", 2.9},   {"engine_diesel", 2.9},
                          {"engine_luxury", 2.9}, {"engine_scooter", 2.9}, {"engine_electric", 2.9}};
    for (const Case& c : cases) {
        const QString path = committedDir() + "/" + c.name + ".flac";
        ASSERT_TRUE(QFile::exists(path)) << c.name;
        EXPECT_LT(QFile(path).size(), 60 * 1024) << c.name << " stays small";
        const Decoded d = decode(path);
        ASSERT_EQ(d.channels, 1) << c.name;
        ASSERT_GT(d.rate, 0) << c.name;
        EXPECT_NEAR(double(d.samples.size()) / d.rate, c.seconds, 0.01) << c.name;
        float peak = 0;
        for (float s : d.samples)
            peak = std::max(peak, std::abs(s));
        EXPECT_GT(peak, 0.8f) << c.name << " is normalised";
        EXPECT_LT(peak, 0.95f) << c.name << " does not clip";
        if (QByteArray(c.name).startsWith("engine_")) {
            // Louder while the engine revs (0.4...0.7 s) than when it has faded out at the end.
            EXPECT_GT(rms(d.samples, 0.4, 0.7, d.rate), 4 * rms(d.samples, 2.85, 2.9, d.rate)) << c.name;
        }
    }
}

TEST(AmbienceSoundsTest, TheToolWritesTheCommittedFilesAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(writeSounds(dir.path()), "");
    const QStringList written = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(written.size(), 15);
    for (const QString& name : written) {
        QFile a(dir.filePath(name)), b(committedDir() + "/" + name);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << qPrintable(name);
        EXPECT_EQ(a.readAll(), b.readAll()) << qPrintable(name) << " differs from the committed file";
    }
}

// The engine sounds rev when the shake and lights on screen do: the rate of sign changes (pitch and brightness,
// which rise with the engine level) follows the timeline's level over 0.1 s spans, and lines up with it best
// when the timeline is not moved.
TEST(AmbienceSoundsTest, EngineSoundsFollowTheRevTimeline)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(writeSounds(dir.path()), "");
    for (const char* engine : {"single", "vtwin", "twin", "i4bike", "v8", "v12", "flat6", "turbo6", "small", "diesel",
                               "luxury", "scooter", "electric"}) {
        const Decoded d = decode(dir.filePath(QStringLiteral("engine_%1.flac").arg(engine)));
        ASSERT_GT(d.rate, 0) << engine;
        Sums flips, level;
        double rpm = 0;
        for (size_t i = 0; i < d.samples.size(); ++i) {
            rpm = velmora::RevTimeline::follow(rpm, double(i) / d.rate, 1.0 / d.rate);
            level.add(rpm);
            flips.add(i > 0 && (d.samples[i] >= 0) != (d.samples[i - 1] >= 0));
        }
        // From after the start's fade-in to before the end's fade-out, with the timeline shifted by `lag`.
        constexpr double span = 0.1;
        auto match = [&](double lag) {
            std::vector<double> x, y;
            for (double t = 0.2; t < velmora::RevTimeline::length - velmora::RevTimeline::fadeOut; t += 0.01) {
                x.push_back(flips.mean(t - span / 2, t + span / 2, d.rate));
                y.push_back(level.mean(t + lag - span / 2, t + lag + span / 2, d.rate));
            }
            return correlation(x, y);
        };
        int best = 0; // hundredths of a second
        for (int lag = -30; lag <= 30; ++lag)
            if (match(lag / 100.0) > match(best / 100.0))
                best = lag;
        EXPECT_GT(match(0), 0.7) << engine;
        EXPECT_LE(std::abs(best), 5) << engine << ": best lined up with the timeline moved by " << best * 10 << " ms";
    }
}
