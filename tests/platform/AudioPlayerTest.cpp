#include "platform/AudioPlayer.hpp"
#include "platform/ChimeSounds.hpp"
#include "support/AudioCapture.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using velmora::test::AudioCapture;
using velmora::test::CapturedSound;

namespace {

// Threshold for the span and silence measures, far below the peak of 0.1 that the tests ask of a
// sounding chime.
constexpr float quiet = 0.002f;

// The wait must be longer than the clip at the given rate, because the player is expected to have
// ended by itself when it is over.
CapturedSound playOnce(const QString& name, float volume, float rate, double seconds)
{
    AudioCapture capture;
    {
        AudioPlayer player(ChimeSounds::synthesize(name), capture.engine());
        player.setVolume(volume);
        player.setRate(rate);
        EXPECT_TRUE(player.play());
        EXPECT_TRUE(player.isPlaying());
        AudioCapture::wait(seconds);
        EXPECT_FALSE(player.isPlaying()) << "a one-shot sound ends by itself";
    }
    return capture.finish();
}

} // namespace

TEST(AudioPlayerTest, VolumeScalesThePeak)
{
    const CapturedSound full = playOnce(QStringLiteral("Ping"), 1.0f, 1.0f, 0.8);
    const CapturedSound quarter = playOnce(QStringLiteral("Ping"), 0.25f, 1.0f, 0.8);
    ASSERT_GT(full.peak(), 0.1f);
    // Comparing two recordings cancels the level the clip itself has.
    EXPECT_NEAR(quarter.peak() / full.peak(), 0.25, 0.02);
}

TEST(AudioPlayerTest, RateTwoHalvesTheLength)
{
    const double clip = ChimeSounds::synthesize(QStringLiteral("Glass"))->duration();
    // Both runs wait for the length at normal rate, so the fast one has ended well before.
    const CapturedSound normal = playOnce(QStringLiteral("Glass"), 1.0f, 1.0f, clip + 0.3);
    const CapturedSound fast = playOnce(QStringLiteral("Glass"), 1.0f, 2.0f, clip + 0.3);
    const double normalSpan = normal.soundingSpan(quiet);
    // Without this a nearly silent recording could still give a ratio near one half.
    ASSERT_GT(normalSpan, clip * 0.8);
    EXPECT_NEAR(fast.soundingSpan(quiet) / normalSpan, 0.5, 0.05);
}

TEST(AudioPlayerTest, ALoopRunsUntilStopped)
{
    AudioCapture capture;
    auto clip = ChimeSounds::synthesize(QStringLiteral("Pop"));
    {
        AudioPlayer player(clip, capture.engine());
        player.setLooping(true);
        ASSERT_TRUE(player.play());
        // After four clip lengths a one-shot sound would have ended. The recording must then span
        // more than three, which leaves one length as slack.
        AudioCapture::wait(clip->duration() * 4);
        EXPECT_TRUE(player.isPlaying());
        player.stop();
        EXPECT_FALSE(player.isPlaying());
        AudioCapture::wait(0.3);
    }
    const CapturedSound sound = capture.finish();
    EXPECT_GT(sound.soundingSpan(quiet), clip->duration() * 3);
    EXPECT_GT(sound.trailingSilence(quiet), 0.2);
}

TEST(AudioPlayerTest, ReleasingAPlayerStopsItsSound)
{
    AudioCapture capture;
    auto clip = ChimeSounds::synthesize(QStringLiteral("Glass"));
    {
        auto player = std::make_unique<AudioPlayer>(clip, capture.engine());
        player->setLooping(true);
        ASSERT_TRUE(player->play());
        AudioCapture::wait(0.2);
        // The player is still looping here, so only its destruction can end the sound. Of the 0.4
        // s that follow, more than 0.3 s must be silent.
        player.reset();
        AudioCapture::wait(0.4);
    }
    const CapturedSound sound = capture.finish();
    EXPECT_GT(sound.peak(), 0.1f);
    EXPECT_GT(sound.trailingSilence(quiet), 0.3);
}

TEST(AudioPlayerTest, StopThenPlayStartsFromTheBeginning)
{
    AudioCapture capture;
    auto clip = ChimeSounds::synthesize(QStringLiteral("Glass"));
    {
        AudioPlayer player(clip, capture.engine());
        ASSERT_TRUE(player.play());
        AudioCapture::wait(0.3);
        player.stop();
        ASSERT_TRUE(player.play());
        AudioCapture::wait(clip->duration() + 0.2);
    }
    const CapturedSound sound = capture.finish();
    // A restart plays the whole chime again after the first 0.3 s; a resume would end 0.3 s earlier.
    EXPECT_NEAR(sound.soundingSpan(quiet), 0.3 + clip->duration(), 0.08);
}

TEST(AudioPlayerTest, SettingsAreClampedToTheirRanges)
{
    AudioPlayer player(ChimeSounds::synthesize(QStringLiteral("Tink")), std::make_shared<AudioEngine>("none"));
    struct Case {
        float in, volume, rate;
    };
    const Case cases[] = {
        {2.0f, 1.0f, 2.0f},   {-1.0f, 0.0f, 0.5f}, {0.4f, 0.4f, 0.5f},
        {1.35f, 1.0f, 1.35f}, {NAN, 0.0f, 1.0f},   {INFINITY, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        player.setVolume(c.in);
        player.setRate(c.in);
        EXPECT_FLOAT_EQ(player.volume(), c.volume) << c.in;
        EXPECT_FLOAT_EQ(player.rate(), c.rate) << c.in;
    }
}

TEST(AudioPlayerTest, WithoutADeviceEveryPlayerFailsQuietly)
{
    auto engine = std::make_shared<AudioEngine>("no such output device");
    AudioPlayer player(ChimeSounds::synthesize(QStringLiteral("Tink")), engine);
    player.setLooping(true);
    EXPECT_FALSE(player.play());
    EXPECT_FALSE(player.isPlaying());
    // Stopping a player that never started must do no harm.
    player.stop();
    EXPECT_FALSE(engine->isOpen());

    AudioPlayer empty(nullptr, engine);
    EXPECT_FALSE(empty.play());
    EXPECT_DOUBLE_EQ(empty.duration(), 0.0);
}
