#include "platform/AudioEngine.hpp"
#include "platform/AudioPlayer.hpp"
#include "support/AudioCapture.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace velmora;

namespace {

// Writes a sine of `seconds` at `rate` with `channels` channels as 16-bit WAV; channel c is scaled by 1/(c+1).
QString writeWave(const QTemporaryDir& dir, const QString& name, int rate, int channels, double seconds)
{
    const QString path = dir.filePath(name);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<short> data(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[i * channels + c] = static_cast<short>(16000.0 / (c + 1) * std::sin(i * 0.05));
    sf_writef_short(file, data.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return path;
}

} // namespace

TEST(AudioEngineTest, AFileIsDecodedOnceAndKeptByPath)
{
    QTemporaryDir dir;
    const QString path = writeWave(dir, "tone.wav", 22050, 1, 0.5);
    AudioEngine engine("none");
    auto first = engine.clip(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sampleRate, 22050);
    EXPECT_EQ(first->channels, 1);
    EXPECT_NEAR(first->duration(), 0.5, 1e-3);

    // Replaced on disk: the cache still answers the first decoding.
    writeWave(dir, "tone.wav", 44100, 2, 0.25);
    EXPECT_EQ(engine.clip(path), first);
    EXPECT_EQ(AudioEngine::decodeFile(path)->channels, 2);
}

TEST(AudioEngineTest, MoreThanTwoChannelsKeepTheFrontPair)
{
    QTemporaryDir dir;
    auto clip = AudioEngine::decodeFile(writeWave(dir, "six.wav", 48000, 6, 0.1));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->channels, 2);
    EXPECT_EQ(clip->frameCount(), 4800u);
    const auto loud = [&](int channel) {
        int peak = 0;
        for (std::size_t i = channel; i < clip->samples.size(); i += 2)
            peak = std::max(peak, std::abs(int(clip->samples[i])));
        return peak;
    };
    EXPECT_NEAR(loud(0), 16000, 10);
    EXPECT_NEAR(loud(1), 8000, 10);
}

TEST(AudioEngineTest, UnusableFilesGiveNoClip)
{
    QTemporaryDir dir;
    QFile text(dir.filePath("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a sound");
    text.close();
    AudioEngine engine("none");
    EXPECT_EQ(engine.clip(text.fileName()), nullptr);
    EXPECT_EQ(engine.clip(dir.filePath("missing.wav")), nullptr);
    EXPECT_EQ(engine.clip(QString()), nullptr);
    EXPECT_EQ(engine.clip(dir.path()), nullptr);
    EXPECT_EQ(AudioPlayer::fromFile(text.fileName(), std::make_shared<AudioEngine>("none")), nullptr);
}

TEST(AudioEngineTest, DurationIsCappedAtThirtySeconds)
{
    QTemporaryDir dir;
    EXPECT_NE(AudioEngine::decodeFile(writeWave(dir, "short.wav", 8000, 1, 29.0)), nullptr);
    EXPECT_EQ(AudioEngine::decodeFile(writeWave(dir, "long.wav", 8000, 1, 31.0)), nullptr);
}

TEST(AudioEngineTest, SizeIsCappedAtSixteenMegabytes)
{
    QTemporaryDir dir;
    // Eight channels at 48 kHz: 17 MB in 23 s, so only the size cap refuses it.
    const QString big = writeWave(dir, "big.wav", 48000, 8, 23.0);
    ASSERT_GT(QFile(big).size(), AudioEngine::maxFileBytes);
    EXPECT_EQ(AudioEngine::decodeFile(big), nullptr);
    EXPECT_NE(AudioEngine::decodeFile(writeWave(dir, "fits.wav", 48000, 8, 20.0)), nullptr);
}

TEST(AudioEngineTest, AFilePlayerSounds)
{
    QTemporaryDir dir;
    const QString path = writeWave(dir, "tone.wav", 44100, 1, 0.3);
    test::AudioCapture capture;
    {
        auto player = AudioPlayer::fromFile(path, capture.engine());
        ASSERT_NE(player, nullptr);
        EXPECT_NEAR(player->duration(), 0.3, 1e-3);
        ASSERT_TRUE(player->play());
        test::AudioCapture::wait(0.5);
    }
    const auto sound = capture.finish();
    EXPECT_GT(sound.peak(), 0.1f);
    EXPECT_NEAR(sound.soundingSpan(0.01f), 0.3, 0.03);
}

namespace {

// What a test process may say before the statement runs: nothing but Qt's note on the missing runtime folder.
constexpr const char* startUp = "^(QStandardPaths: [^\n]*\n)?";

// Runs `body` in a fresh process of this test binary, where OpenAL reads its configuration anew: the ALSA
// backend with an ALSA that knows no device, as on a machine without a sound card.
void withoutASoundCard(const std::function<void()>& body)
{
    const QString conf =
        QDir::temp().filePath(QStringLiteral("velmora-no-card-%1.conf").arg(QCoreApplication::applicationPid()));
    QFile file(conf);
    if (file.open(QIODevice::WriteOnly))
        file.write("[general]\ndrivers=alsa\n");
    file.close();
    setenv("ALSOFT_CONF", QFile::encodeName(conf).constData(), 1);
    setenv("ALSA_CONFIG_PATH", "/dev/null", 1);
    body();
    QFile::remove(conf);
}

} // namespace

TEST(AudioEngineDeathTest, WithoutADeviceTheProcessSaysSoInOneLineOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(withoutASoundCard([] {
                    AudioEngine first;
                    AudioEngine second;
                    const bool opened = first.ensureOpen() || second.ensureOpen();
                    std::fputs(opened ? "opened\n" : "end\n", stderr);
                    std::exit(0);
                }),
                ::testing::ExitedWithCode(0),
                std::string(startUp) + "velmora: no audio output device; sounds are off\nend\n$");
}

TEST(AudioEngineDeathTest, ClosedAtQuitTheDeviceIsReleased)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The sound goes to a file here, as in every test; what matters is that no device is left open at exit.
    EXPECT_EXIT(
        {
            const std::shared_ptr<AudioEngine> engine = AudioEngine::shared();
            const bool opened = engine->ensureOpen();
            engine->close();
            std::fputs(opened && !engine->isOpen() && !engine->ensureOpen() ? "closed\n" : "open\n", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), std::string(startUp) + "closed\n$");
}
