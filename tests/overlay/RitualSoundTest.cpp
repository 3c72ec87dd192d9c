#include "overlay/RitualSound.hpp"

#include "platform/ChimeSounds.hpp"
#include "support/AudioCapture.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::AudioCapture;

TEST(RitualSoundTest, TheTableNamesEachCharmsChime)
{
    const std::pair<const char*, const char*> rows[] = {
        {"anar", "Glass"},
        {"snowGlobe", "Glass"},
        {"axolotl", "Glass"},
        {"reindeer", "Ping"},
        {"windBell", "Ping"},
        {"honeyBee", "Ping"},
        {"snowman", "Pop"},
        {"dumpling", "Pop"},
        {"capybara", "Pop"},
        {"chakri", "Tink"},
        {"pencilSparklers", "Tink"},
        {"colourMatches", "Tink"},
        {"initialA", "Tink"},
        {"initialM", "Tink"},
        {"initialZ", "Tink"},
        // Exact, case-sensitive keys; everything else is the default.
        {"Anar", "Tink"},
        {"anar ", "Tink"},
        {"", "Tink"},
        {"noSuchCharm", "Tink"},
        // Our catalog's charms.
        {"nazar", "Glass"},
        {"candleLantern", "Glass"},
        {"planetMoon", "Glass"},
        {"windChime", "Ping"},
        {"horseshoe", "Ping"},
        {"scarab", "Ping"},
        {"photo", "Ping"},
        {"daruma", "Pop"},
        {"drishtiBommai", "Pop"},
        {"emoji", "Pop"},
        {"crimsonTrackCar", "Pop"},
        {"kumihimoTassel", "Pop"},
    };
    for (const auto& [id, sound] : rows)
        EXPECT_EQ(RitualSound::ritualSound(CharmID(id)), QString::fromLatin1(sound)) << id;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        EXPECT_EQ(RitualSound::ritualSound(CharmID(QStringLiteral("initial") + QChar(letter))), "Tink");
}

TEST(RitualSoundTest, TheChimePlaysAtAQuarterOfFullVolume)
{
    // The reference is the same chime through a plain AudioPlayer, so the ratio at the end does
    // not depend on how loud the synthesized chime itself is.
    float fullPeak = 0.0f;
    {
        AudioCapture capture;
        {
            AudioPlayer player(ChimeSounds::synthesize("Glass"), capture.engine());
            ASSERT_TRUE(player.play());
            AudioCapture::wait(1.1);
        }
        fullPeak = capture.finish().peak();
    }
    // Guards the division below: a silent reference would make the ratio meaningless.
    ASSERT_GT(fullPeak, 0.1f);

    AudioCapture capture;
    {
        ChimeSounds sounds(capture.engine());
        RitualSound ritual(sounds, [] { return true; });
        ritual.playRitualSound(CharmID("anar"));
        AudioCapture::wait(1.1);
    }
    EXPECT_NEAR(capture.finish().peak() / fullPeak, 0.25, 0.02);
}

TEST(RitualSoundTest, ARepeatRestartsTheChimeInsteadOfOverlapping)
{
    AudioCapture capture;
    const double length = ChimeSounds::synthesize("Glass")->duration();
    {
        ChimeSounds sounds(capture.engine());
        RitualSound ritual(sounds, [] { return true; });
        ritual.play("Glass");
        AudioCapture::wait(0.15);
        ritual.play("Glass");
        // Counted from the second call, this leaves 0.2 beyond the restarted chime's end, so the
        // player must have stopped by the next check.
        AudioCapture::wait(length + 0.2);
        EXPECT_FALSE(sounds.named("Glass")->isPlaying());
    }
    const auto sound = capture.finish();
    // The second call restarts the chime: it ends one chime length after that call (a second call that let
    // the first go on would end at one length). The one player per name rules out a second copy.
    EXPECT_NEAR(sound.soundingSpan(0.002f), 0.15 + length, 0.06);
}

TEST(RitualSoundTest, SoundsOffWritesSilenceAndOnAgainChimes)
{
    bool enabled = false;
    AudioCapture capture;
    {
        ChimeSounds sounds(capture.engine());
        RitualSound ritual(sounds, [&] { return enabled; });
        // Both ways in are tried while the predicate says no: by charm id and by sound name.
        ritual.playRitualSound(CharmID("snowman"));
        ritual.play("Ping");
        AudioCapture::wait(0.5);
    }
    EXPECT_EQ(capture.finish().peak(), 0.0f);

    // The same charm must now be heard, which shows that the silence above came from the
    // predicate.
    enabled = true;
    AudioCapture second;
    {
        ChimeSounds sounds(second.engine());
        RitualSound ritual(sounds, [&] { return enabled; });
        ritual.playRitualSound(CharmID("snowman"));
        AudioCapture::wait(0.4);
    }
    EXPECT_GT(second.finish().peak(), 0.05f);
}

TEST(RitualSoundTest, AnUnknownSoundNamePlaysNothing)
{
    AudioCapture capture;
    {
        ChimeSounds sounds(capture.engine());
        // The predicate allows sound here, so only the name can be the reason for silence.
        RitualSound ritual(sounds, [] { return true; });
        ritual.play("Basso");
        AudioCapture::wait(0.2);
    }
    EXPECT_EQ(capture.finish().peak(), 0.0f);
}
