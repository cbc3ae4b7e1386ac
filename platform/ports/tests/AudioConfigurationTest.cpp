/*
 * Pins AudioConfiguration's outward contract. Equality must cover all four fields. The struct must
 * lie in memory as four 32-bit integers holding the fixed enum numbers. Its stream form is
 * checked, and name and fromName must round-trip each named value. Unnamed values and near-miss
 * names must give nothing and leave the output untouched.
 */
#include "ports/AudioConfiguration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

TEST(AudioConfiguration, EqualOnlyWhenAllFourFieldsAre)
{
    AudioConfiguration base;
    base.snakeSource = AudioConfiguration::copper;
    base.clockSource = AudioConfiguration::aes50;
    base.Aes50SyncAutoHuntPortGroup = 0x05;
    base.sampleRate = AudioConfiguration::sampleRate48000;

    AudioConfiguration same = base;
    EXPECT_TRUE(same == base);
    EXPECT_FALSE(same != base);

    // Each copy differs from base in exactly one field. Any field left out of == makes one of them
    // compare equal, and != must agree with ==.
    AudioConfiguration changed[4] = {base, base, base, base};
    changed[0].snakeSource = AudioConfiguration::optical;
    changed[1].clockSource = AudioConfiguration::snake;
    changed[2].Aes50SyncAutoHuntPortGroup = 0x04;
    changed[3].sampleRate = AudioConfiguration::sampleRate96000;
    for (const AudioConfiguration& other : changed) {
        EXPECT_FALSE(other == base) << other;
        EXPECT_TRUE(other != base) << other;
    }
}

TEST(AudioConfiguration, IsFourThirtyTwoBitFieldsWithTheFixedNumbers)
{
    AudioConfiguration configuration;
    configuration.snakeSource = AudioConfiguration::copper;
    configuration.clockSource = AudioConfiguration::aes50;
    configuration.Aes50SyncAutoHuntPortGroup = 0xff;
    configuration.sampleRate = AudioConfiguration::sampleRate48000;
    int32_t fields[4];
    // Reads the first 16 bytes as four int32s. This fixes the field order as snake source, clock
    // source, group, rate, and fixes copper as 2 and aes50 as 3.
    std::memcpy(fields, &configuration, sizeof(fields));
    EXPECT_EQ(2, fields[0]);
    EXPECT_EQ(3, fields[1]);
    EXPECT_EQ(255, fields[2]);
    EXPECT_EQ(48000, fields[3]);
    EXPECT_EQ(1, AudioConfiguration::optical);
    EXPECT_EQ(1, AudioConfiguration::internal);
    EXPECT_EQ(2, AudioConfiguration::snake);
    EXPECT_EQ(96000, AudioConfiguration::sampleRate96000);

    std::ostringstream text;
    text << configuration;
    // The group prints as bare hex: 0xff gives "ff".
    EXPECT_EQ("snake:copper clock:aes50 group:ff rate:48000", text.str());
}

TEST(AudioConfiguration, EveryNamedValueReadsBackFromItsName)
{
    using A = AudioConfiguration;
    for (A::SnakeSource source : {A::optical, A::copper}) {
        // Starts from SnakeSource(0), which has no name. A fromName that returned true without
        // writing would fail the equality check.
        A::SnakeSource read = A::SnakeSource(0);
        ASSERT_NE(nullptr, A::name(source));
        EXPECT_TRUE(A::fromName(A::name(source), read));
        EXPECT_EQ(source, read);
    }
    for (A::ClockSource source : {A::internal, A::snake, A::aes50}) {
        A::ClockSource read = A::ClockSource(0);
        ASSERT_NE(nullptr, A::name(source));
        EXPECT_TRUE(A::fromName(A::name(source), read));
        EXPECT_EQ(source, read);
    }
    for (A::SampleRate rate : {A::sampleRate48000, A::sampleRate96000}) {
        A::SampleRate read = A::SampleRate(0);
        ASSERT_NE(nullptr, A::name(rate));
        EXPECT_TRUE(A::fromName(A::name(rate), read));
        EXPECT_EQ(rate, read);
    }
    // The exact spellings are pinned as well as the round trip.
    EXPECT_STREQ("copper", A::name(A::copper));
    EXPECT_STREQ("aes50", A::name(A::aes50));
    EXPECT_STREQ("48000", A::name(A::sampleRate48000));
}

TEST(AudioConfiguration, UnnamedValuesAndUnknownNamesGiveNothing)
{
    using A = AudioConfiguration;
    EXPECT_EQ(nullptr, A::name(A::SnakeSource(0)));
    EXPECT_EQ(nullptr, A::name(A::ClockSource(4)));
    EXPECT_EQ(nullptr, A::name(A::SampleRate(44100)));
    A::SnakeSource snake = A::copper;
    A::ClockSource clock = A::snake;
    A::SampleRate rate = A::sampleRate48000;
    // Rejects an empty name, a change of case, an unknown word and a trailing space.
    for (const char* text : {"", "Optical", "fibre", "48000 "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(A::fromName(text, snake));
        EXPECT_FALSE(A::fromName(text, clock));
        EXPECT_FALSE(A::fromName(text, rate));
    }
    // After all twelve failed reads, the outputs still hold their starting values. A failed
    // fromName must not write.
    EXPECT_EQ(A::copper, snake);
    EXPECT_EQ(A::snake, clock);
    EXPECT_EQ(A::sampleRate48000, rate);
}

}  // namespace
