/*
 * Tests the signalling channel against the simulated AES50 device. The fixture registers the
 * simulator's register models and runs unitsim commands with output and errors merged; afterwards
 * it removes the models and the shared device state. One test passes messages both ways over port
 * 3, and the other checks the exit statuses of malformed commands.
 */
#include "libhwmap/HardwareMapping.h"
#include "libhwmap/RegisterModels.h"
#include "libsignalling/Aes50TagLayout.h"
#include "libsignalling/Signalling.h"
#include "sim/Aes50Commands.h"
#include "sim/Aes50DeviceState.h"
#include "sim/Unitsim.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/mman.h>

using aes50::Signalling;

namespace {

// The simulated device on one AES50 port, its state removed afterwards.
struct DeviceOnPort : ::testing::Test {
    static constexpr unsigned port = 3;
    DeviceOnPort()
    {
        for (auto& model : Aes50Commands::models())
            RegisterModels::add(model.first, std::move(model.second));
    }
    ~DeviceOnPort() override
    {
        for (const auto& model : Aes50Commands::models())
            RegisterModels::remove(model.first);
        shm_unlink(Aes50DeviceState::_sharedMemoryName);
    }
    int unitsim(const std::vector<std::string>& words, std::string& out)
    {
        std::ostringstream output;
        std::ostringstream errors;
        int status = Unitsim().run(words, output, errors);
        out = output.str() + errors.str();
        return status;
    }
};

TEST_F(DeviceOnPort, MessagesCrossBetweenUnitsimAndSignallingBothWays)
{
    // The section lies where Aes50TagLayout puts the tag registers of port 3, which the simulator
    // shares.
    HardwareMapping section(Aes50TagLayout::sectionName(port), true);
    section.map(Aes50TagLayout::address(port), Aes50TagLayout::_windowLength);
    Signalling unit(section, false);

    std::string out;
    ASSERT_EQ(0, unitsim({"aes50", "3", "message", "receive"}, out));
    EXPECT_EQ("port 3: no message received\n", out);
    // The words after send arrive joined by single spaces, as the check below shows.
    ASSERT_EQ(0, unitsim({"aes50", "3", "message", "send", "hello", "from", "the", "device"}, out)) << out;
    const std::string back = "and hello back";
    ASSERT_TRUE(unit.setMessage(back.data(), unsigned(back.size())));

    // At most 2000 steps, so a stalled exchange fails instead of hanging.
    for (int i = 0; i < 2000 && !unit.hasMessage(); ++i)
        unit.doSignelling();
    ASSERT_TRUE(unit.hasMessage());
    char bytes[Signalling::_maximumMessageLength];
    unsigned length = unit.getMessage(bytes);
    EXPECT_EQ("hello from the device", std::string(bytes, length));

    // The device counts as having received once its sequence becomes non-zero.
    for (int i = 0; i < 2000 && Aes50DeviceState().getReceivedMessage(port).sequence == 0; ++i)
        unit.doSignelling();
    ASSERT_EQ(0, unitsim({"aes50", "3", "message", "receive"}, out));
    EXPECT_EQ(back + "\n", out);
    EXPECT_TRUE(unit.isLinkUp());
}

TEST_F(DeviceOnPort, BadWordsAreRefused)
{
    const std::vector<std::vector<std::string>> refused = {
        {"aes50", "3", "message", "receive", "extra"},
        {"aes50", "3", "message", "send"},
        {"aes50", "3", "message", "get"},
        {"aes50", "3", "message"},
    };
    for (const auto& words : refused) {
        std::string out;
        // Wrong word counts and an unknown verb give status 2.
        EXPECT_EQ(2, unitsim(words, out)) << words[1] << " " << words.back();
    }
    std::string out;
    // A well-formed send of 65 bytes, one over the limit, gives status 1 instead.
    EXPECT_EQ(1, unitsim({"aes50", "3", "message", "send", std::string(65, 'x')}, out));
}

} // namespace
