/*
 * Checks the committed sound files against a table of expected lengths and against limits on size,
 * peak level and loudness, then runs the sound tool into an empty folder and compares what it
 * wrote byte for byte with the committed files. Both tests find those files through
 * VELMORA_SOURCE_DIR. The decoded samples pass through `rms`, which compares a revving stretch of
 * an engine with its faded end.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace

TEST(AmbienceSoundsTest, EverySoundIsThereShortAndAudible)
{
    struct Case {
        const char* name;
        double seconds;
    };
    const Case cases[] = {{"whoosh", 0.55}, {"hiss", 1.2}, {"engine_single", 2.9}, {"engine_vtwin", 2.9},
                          {"engine_twin", 2.9}, {"engine_i4bike", 2.9}, {"engine_v8", 2.9}, {"engine_v12", 2.9},
                          {"engine_flat6", 2.9}, {"engine_turbo6", 2.9}, {"engine_small", 2.9},
                          {"engine_diesel", 2.9}, {"engine_luxury", 2.9}, {"engine_scooter", 2.9},
                          {"engine_electric", 2.9}};
    for (const Case& c : cases) {
        const QString path = committedDir() + "/" + c.name + ".flac";
        ASSERT_TRUE(QFile::exists(path)) << c.name;
        EXPECT_LT(QFile(path).size(), 60 * 1024) << c.name << " stays small";
        const Decoded d = decode(path);
        // Mono comes first: the length in seconds and the `rms` windows below both take one sample
        // as one frame.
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
    QProcess tool;
    tool.start(QStringLiteral(VELMORA_AMBIENCE_SOUNDS), {dir.path()});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    const QStringList written = QDir(dir.path()).entryList(QDir::Files);
    // The same fifteen as in the table above: two plain sounds and thirteen engines.
    EXPECT_EQ(written.size(), 15);
    for (const QString& name : written) {
        QFile a(dir.filePath(name)), b(committedDir() + "/" + name);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << qPrintable(name);
        EXPECT_EQ(a.readAll(), b.readAll()) << qPrintable(name) << " differs from the committed file";
    }
}
