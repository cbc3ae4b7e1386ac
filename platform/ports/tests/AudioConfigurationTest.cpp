#include "AudioConfiguration.h"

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
    EXPECT_EQ("snake:copper clock:aes50 group:ff rate:48000", text.str());
}

}  // namespace
