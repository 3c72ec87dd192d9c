#include "fx/FxSounds.hpp"
#include "support/AudioCapture.hpp"
#include "support/SoundLibrary.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using velmora::test::AudioCapture;
using velmora::test::CapturedSound;
using velmora::test::SoundLibrary;

namespace {

// The level handed to each soundingSpan and trailingSilence call, so all spans are measured
// against the same floor. The lowest peak asserted below is 0.1, fifty times higher.
constexpr float quiet = 0.002f;
const QString bang = QStringLiteral("bang");
const QString fizz = QStringLiteral("fizz");

// Asks for a device name that should match nothing, so the engine has no output; the last test
// checks that it stays closed.
std::shared_ptr<AudioEngine> silentEngine()
{
    return std::make_shared<AudioEngine>("no such output device");
}

} // namespace

TEST(FxSoundsTest, RateAndVolumeAreClampedAsTheyPlay)
{
    struct Case {
        double in;
        float rate;
        float volume;
    };
    const Case cases[] = {
        {3, 2.0f, 0.5f},   {2, 2.0f, 0.5f},    {1.35, 1.35f, 0.5f},    {1, 1.0f, 0.5f},
        {0.8, 0.8f, 0.4f}, {0.5, 0.5f, 0.25f}, {0.2, 0.5f, 0.1f},      {0, 0.5f, 0.0f},
        {-1, 0.5f, 0.0f},  {NAN, 1.0f, 0.0f},  {INFINITY, 2.0f, 0.0f}, {-INFINITY, 0.5f, 0.0f},
    };
    SoundLibrary library;
    library.addTone(bang, 0.2);
    AudioCapture capture;
    {
        FxSounds sounds(library.services(capture.engine()));
        for (const Case& c : cases) {
            EXPECT_FLOAT_EQ(FxSounds::playbackRate(c.in), c.rate) << c.in;
            EXPECT_FLOAT_EQ(FxSounds::playbackVolume(c.in), c.volume) << c.in;
            sounds.play(bang, c.in, c.in, false);
            ASSERT_NE(sounds.lastOneShot(), nullptr);
            EXPECT_FLOAT_EQ(sounds.lastOneShot()->rate(), c.rate) << c.in;
            EXPECT_FLOAT_EQ(sounds.lastOneShot()->volume(), c.volume) << c.in;
            sounds.stopLoops();
        }
    }
    capture.finish();
}

TEST(FxSoundsTest, FullVolumePlaysAtHalfScaleAndRateShortensTheSound)
{
    SoundLibrary library;
    library.addTone(bang, 0.4, 0.8);
    const auto playOnce = [&](double volume, double rate) {
        AudioCapture capture;
        {
            FxSounds sounds(library.services(capture.engine()));
            sounds.play(bang, volume, rate, false);
            AudioCapture::wait(0.7);
        }
        return capture.finish();
    };
    CapturedSound reference;
    {
        // The same file straight through a player at its full scale.
        AudioCapture capture;
        {
            auto player =
                AudioPlayer::fromFile(library.services(nullptr).soundURL(bang)->toLocalFile(), capture.engine());
            ASSERT_NE(player, nullptr);
            ASSERT_TRUE(player->play());
            AudioCapture::wait(0.7);
        }
        reference = capture.finish();
    }
    const CapturedSound loud = playOnce(2, 1);   // min(2, 1) x 0.5
    const CapturedSound soft = playOnce(0.8, 1); // 0.4
    const CapturedSound fast = playOnce(1, 3);   // rate 2
    ASSERT_GT(reference.peak(), 0.1f);
    EXPECT_NEAR(loud.peak() / reference.peak(), 0.5, 0.03);
    EXPECT_NEAR(soft.peak() / reference.peak(), 0.4, 0.03);
    EXPECT_NEAR(loud.soundingSpan(quiet), 0.4, 0.05);
    EXPECT_NEAR(fast.soundingSpan(quiet), 0.2, 0.04);
}

TEST(FxSoundsTest, WithSoundOffNothingIsLookedUpButPrefetchStillIs)
{
    SoundLibrary library;
    library.addTone(bang, 0.1);
    library.soundEnabled = false;
    FxSounds sounds(library.services(silentEngine()));
    sounds.play(bang, 1, 1, false);
    sounds.play(fizz, 1, 1, true);
    // Neither the one-shot nor the loop got as far as a lookup, so the sound switch is tested
    // first in play.
    EXPECT_TRUE(library.lookups.isEmpty());
    EXPECT_EQ(sounds.oneShotCount(), 0u);
    EXPECT_TRUE(sounds.loopNames().isEmpty());

    sounds.prefetch({bang, fizz});
    // Sorted so that the check holds in whatever order prefetch asks for the names.
    library.lookups.sort();
    EXPECT_EQ(library.lookups, (QStringList{bang, fizz}));
}

TEST(FxSoundsTest, MissingNamesFilesAndUnreadableFilesAreSilent)
{
    SoundLibrary library;
    library.addBroken(QStringLiteral("broken"));
    FxSounds sounds(library.services(silentEngine()));
    sounds.play(std::nullopt, 1, 1, false);
    EXPECT_TRUE(library.lookups.isEmpty()) << "no name, no lookup";
    sounds.play(QStringLiteral("unknown"), 1, 1, false);
    sounds.play(QStringLiteral("broken"), 1, 1, true);
    // Both names were looked up; the unknown one finds no file and the broken one fails on
    // loading, and neither leaves a one-shot or a loop entry behind.
    EXPECT_EQ(library.lookups, (QStringList{QStringLiteral("unknown"), QStringLiteral("broken")}));
    EXPECT_EQ(sounds.oneShotCount(), 0u);
    EXPECT_TRUE(sounds.loopNames().isEmpty());
}

TEST(FxSoundsTest, OneShotsOverlapUntilTheyEnd)
{
    SoundLibrary library;
    library.addTone(bang, 0.15);
    AudioCapture capture;
    {
        FxSounds sounds(library.services(capture.engine()));
        sounds.play(bang, 1, 1, false);
        sounds.play(bang, 1, 1, false);
        EXPECT_EQ(sounds.oneShotCount(), 2u);
        // Outlasts the 0.15 s tones, so both have ended by the next play.
        AudioCapture::wait(0.4);
        // The next play prunes the two that ended.
        sounds.play(bang, 1, 1, false);
        EXPECT_EQ(sounds.oneShotCount(), 1u);
        AudioCapture::wait(0.3);
    }
    capture.finish();
}

TEST(FxSoundsTest, ALoopOfTheSameNameReplacesAndStopsTheOldOne)
{
    SoundLibrary library;
    library.addTone(fizz, 0.1);
    AudioCapture capture;
    {
        FxSounds sounds(library.services(capture.engine()));
        sounds.play(fizz, 1, 1, true);
        // Used only before the second play of this name, which replaces the player it points to.
        const AudioPlayer* first = sounds.loop(fizz);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isLooping());
        AudioCapture::wait(0.3);
        sounds.play(fizz, 1, 1.5, true);
        EXPECT_EQ(sounds.loopNames(), QStringList{fizz});
        ASSERT_NE(sounds.loop(fizz), nullptr);
        EXPECT_FLOAT_EQ(sounds.loop(fizz)->rate(), 1.5f);
        AudioCapture::wait(0.3);
        sounds.stopLoop(fizz);
        EXPECT_TRUE(sounds.loopNames().isEmpty());
        sounds.stopLoop(fizz); // nothing left: nothing happens
        // Records the quiet tail that the trailingSilence check needs; 0.4 s leaves a margin over
        // the 0.3 s asked for.
        AudioCapture::wait(0.4);
    }
    const CapturedSound sound = capture.finish();
    // Two waits of 0.3 s give about 0.6 s of sound, where a single pass of the 0.1 s tone could
    // not reach 0.5.
    EXPECT_GT(sound.soundingSpan(quiet), 0.5);
    // Had the replaced loop kept playing, the end would not be silent.
    EXPECT_GT(sound.trailingSilence(quiet), 0.3);
}

TEST(FxSoundsTest, StopLoopsStopsEveryLoopAndLeavesOneShots)
{
    SoundLibrary library;
    library.addTone(fizz, 0.1);
    library.addTone(QStringLiteral("hum"), 0.1);
    library.addTone(bang, 0.6);
    AudioCapture capture;
    {
        FxSounds sounds(library.services(capture.engine()));
        sounds.play(fizz, 1, 1, true);
        sounds.play(QStringLiteral("hum"), 1, 1, true);
        sounds.play(bang, 1, 1, false);
        EXPECT_EQ(sounds.loopNames().size(), 2);
        AudioCapture::wait(0.1);
        sounds.stopLoops();
        EXPECT_TRUE(sounds.loopNames().isEmpty());
        ASSERT_NE(sounds.lastOneShot(), nullptr);
        // Only about 0.1 s of the 0.6 s tone has passed, so it must still be running.
        EXPECT_TRUE(sounds.lastOneShot()->isPlaying());
        AudioCapture::wait(0.9);
    }
    const CapturedSound sound = capture.finish();
    // The one-shot rings on to its end, after the loops stopped.
    EXPECT_NEAR(sound.soundingSpan(quiet), 0.6, 0.06);
    // About 1 s is recorded in all and the one-shot fills the first 0.6 s, which leaves roughly
    // 0.4 s of silence.
    EXPECT_GT(sound.trailingSilence(quiet), 0.2);
}

TEST(FxSoundsTest, ReleasingThePlayerStopsItsLoops)
{
    SoundLibrary library;
    library.addTone(fizz, 0.1);
    AudioCapture capture;
    {
        auto sounds = std::make_unique<FxSounds>(library.services(capture.engine()));
        sounds->play(fizz, 1, 1, true);
        AudioCapture::wait(0.3);
        // Destroys the FxSounds while the capture goes on, so the wait that follows records
        // whatever its loops still play.
        sounds.reset();
        AudioCapture::wait(0.4);
    }
    const CapturedSound sound = capture.finish();
    // Shows that the loop was audible at first; without this, a loop that never started would pass
    // the silence check too.
    EXPECT_GT(sound.peak(), 0.2f);
    EXPECT_GT(sound.trailingSilence(quiet), 0.3);
}

TEST(FxSoundsTest, WithoutADeviceEverythingIsQuiet)
{
    SoundLibrary library;
    library.addTone(bang, 0.1);
    library.addTone(fizz, 0.1);
    const auto engine = silentEngine();
    FxSounds sounds(library.services(engine));
    sounds.play(bang, 1, 1, false);
    sounds.play(fizz, 1, 1, true);
    // The loop is registered even though its player cannot start, so an entry in loop() does not
    // mean that sound is playing.
    ASSERT_NE(sounds.loop(fizz), nullptr);
    EXPECT_FALSE(sounds.loop(fizz)->isPlaying());
    sounds.stopLoops();
    EXPECT_FALSE(engine->isOpen());
}
