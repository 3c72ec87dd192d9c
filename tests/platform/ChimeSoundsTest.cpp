/*
 * Inspects the samples of the generated chimes and the lookup of players by name. Clips come
 * straight from synthesize(), while players come from a ChimeSounds object that keeps one for each
 * name asked for; nothing is played.
 */
#include "platform/ChimeSounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace velmora;

TEST(ChimeSoundsTest, EachNameIsAShortSoftlyStartingChime)
{
    for (const QString& name : ChimeSounds::names()) {
        auto clip = ChimeSounds::synthesize(name);
        ASSERT_NE(clip, nullptr) << name.toStdString();
        EXPECT_TRUE(clip->isValid());
        EXPECT_GT(clip->duration(), 0.05);
        EXPECT_LT(clip->duration(), 1.5);
        int peak = 0;
        for (auto s : clip->samples)
            peak = std::max(peak, std::abs(int(s)));
        // 0.8 * 32767 is 26213.6, so a peak from 26212 to 26215 passes.
        EXPECT_NEAR(peak, 0.8 * 32767, 2) << name.toStdString();
        // No click at either end.
        EXPECT_LT(std::abs(int(clip->samples.front())), 200);
        // The attack must be gradual: 20 samples in, the level is still under a quarter of the
        // peak, about 6553.
        EXPECT_LT(std::abs(int(clip->samples[20])), peak / 4) << name.toStdString();
        EXPECT_EQ(clip->samples.back(), 0);
    }
}

TEST(ChimeSoundsTest, TheChimesDifferInLength)
{
    const double glass = ChimeSounds::synthesize("Glass")->duration();
    const double ping = ChimeSounds::synthesize("Ping")->duration();
    const double tink = ChimeSounds::synthesize("Tink")->duration();
    const double pop = ChimeSounds::synthesize("Pop")->duration();
    EXPECT_GT(glass, ping);
    EXPECT_GT(ping, tink);
    EXPECT_GT(tink, pop);
}

TEST(ChimeSoundsTest, UnknownNamesHaveNoSound)
{
    ChimeSounds sounds(std::make_shared<AudioEngine>("none"));
    // Names match exactly, so a lower-case letter or a trailing space makes them unknown to both
    // lookups.
    for (const char* name : {"", "glass", "Basso", "Tink "}) {
        EXPECT_EQ(ChimeSounds::synthesize(name), nullptr) << name;
        EXPECT_EQ(sounds.named(name), nullptr) << name;
    }
}

TEST(ChimeSoundsTest, ANameHasOnePlayer)
{
    ChimeSounds sounds(std::make_shared<AudioEngine>("none"));
    AudioPlayer* glass = sounds.named("Glass");
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(sounds.named("Glass"), glass);
    EXPECT_NE(sounds.named("Ping"), glass);
}
