/*
 * Checks ControlProtocol's message structs against the wire. Each encoded message, rebuilt from
 * its bytes, must carry the expected OSC address and type tags. Each decode must return the fields
 * that were encoded. Decode must yield a false result for messages whose arguments have another
 * shape.
 */
#include "osc/ControlProtocol.h"
#include "osc/WOscMessage.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A message as it arrives: encoded to bytes and decoded again.
WOscMessage received(const WOscMessage& sent)
{
    // Rebuilds the message from its encoded bytes, so the tests see what a receiver parses rather
    // than the sender's object.
    return WOscMessage(sent.GetBuffer(), sent.GetBufferLen());
}

}  // namespace

TEST(ControlProtocol, MessagesKeepTheirAddressesAndShapesOnTheWire)
{
    using namespace ControlProtocol;
    // Types are written as GetTypeTags returns them, e.g. "sis" for a string, an int and a string.
    struct Case {
        WOscMessage message;
        const char* address;
        const char* types;
    };
    // Booleans travel as tags without data: a false dhcpServer gives "siFsi". Status has ten ints
    // and two strings, so it gives "iiiiiiiiiiss".
    const Case cases[] = {
        {WhoIsThere{"10.0.0.2", 10001, "0.0.1"}.encode(), "/whoIsThere", "sis"},
        {IAmHere{"ROD50Ivuvuved", "zentar", "10.0.0.1", 10000, "1.0"}.encode(), "/reply/whoIsThere", "sssis"},
        {Version{"1.5.1"}.encode(replySoftwareVersion), "/reply/info/version/software", "s"},
        {EthernetInterface{"eth0", 2, false, "10.0.0.1", 24}.encode(ethernetInterfaceSet),
         "/info/ethernetInterface/set", "siFsi"},
        {WebInterface{"10.0.0.1", 24}.encode(), "/info/ethernetInterface/webinterface/set", "si"},
        {Audio{1, 2, 3, 48000}.encode(audioConfigurationSet), "/info/audioConfiguration/set", "iiii"},
        {Status{}.encode(), "/reply/info/status", "iiiiiiiiiiss"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.address);
        const WOscMessage arrived = received(test.message);
        EXPECT_EQ(test.address, arrived.GetOscAddress());
        EXPECT_EQ(test.types, arrived.GetTypeTags());
    }
}

TEST(ControlProtocol, DecodeGivesBackWhatWasEncoded)
{
    using namespace ControlProtocol;
    const auto who = WhoIsThere::decode(received(WhoIsThere{"10.0.0.2", 10001, "0.0.1"}.encode()));
    ASSERT_TRUE(who);
    EXPECT_EQ("10.0.0.2", who->replyAddress);
    EXPECT_EQ(10001, who->replyPort);
    EXPECT_EQ("0.0.1", who->version);

    const auto here = IAmHere::decode(received(IAmHere{"ROD50Ivuvuved", "zentar", "10.0.0.1", 10000, "1.0"}.encode()));
    ASSERT_TRUE(here);
    EXPECT_EQ("ROD50Ivuvuved", here->deviceType);
    EXPECT_EQ("zentar", here->boardName);
    EXPECT_EQ("10.0.0.1", here->ipAddress);
    EXPECT_EQ(10000, here->controlPort);
    EXPECT_EQ("1.0", here->oscVersion);

    // Here dhcpServer is true, so decoding a T tag is covered; the shape test above only sent F.
    const auto ethernet =
        EthernetInterface::decode(received(EthernetInterface{"eth0", 1, true, "10.0.0.1", 16}.encode(ethernetInterface)));
    ASSERT_TRUE(ethernet);
    EXPECT_EQ("eth0", ethernet->interfaceName);
    EXPECT_EQ(1, ethernet->allocation);
    EXPECT_TRUE(ethernet->dhcpServer);
    EXPECT_EQ("10.0.0.1", ethernet->ipAddress);
    EXPECT_EQ(16, ethernet->maskLength);

    const auto web = WebInterface::decode(received(WebInterface{"10.0.0.9", 8}.encode()));
    ASSERT_TRUE(web);
    EXPECT_EQ("10.0.0.9", web->ipAddress);
    EXPECT_EQ(8, web->maskLength);

    // A portGroup of 255 and a rate of 96000 check values beyond one small byte.
    const auto audio = Audio::decode(received(Audio{2, 3, 255, 96000}.encode(audioConfiguration)));
    ASSERT_TRUE(audio);
    EXPECT_EQ(2, audio->snakeSource);
    EXPECT_EQ(3, audio->clockSource);
    EXPECT_EQ(255, audio->portGroup);
    EXPECT_EQ(96000, audio->sampleRate);

    // Every field in its own place; panel text with quotes, backslashes and blanks kept as it is.
    const Status sent{0x5a, 0x12, 0x7f, 0x3c, Status::snakeStable, 2, 1, 3, 7, 48000, "10.0.0.1 \"q\"", "\\ AAAAxAAA S7-48-S"};
    // The comparison uses Status's own operator==, so every field, both text lines included, must
    // survive the round trip.
    const auto status = Status::decode(received(sent.encode()));
    ASSERT_TRUE(status);
    EXPECT_EQ(sent, *status);
}

TEST(ControlProtocol, MessagesOfAnotherShapeDecodeToNothing)
{
    using namespace ControlProtocol;
    // Every case shares the address "/any", so only the argument lists differ. The lambda fills
    // the message before it is rebuilt from bytes.
    auto message = [](std::function<void(WOscMessage&)> fill) {
        WOscMessage built("/any");
        fill(built);
        return received(built);
    };
    const WOscMessage empty = message([](WOscMessage&) {});
    const WOscMessage oneString = message([](WOscMessage& m) { m.Add("a"); });
    const WOscMessage threeInts = message([](WOscMessage& m) {
        for (int32_t i : {1, 2, 3})
            m.Add(i);
    });
    const WOscMessage fiveInts = message([](WOscMessage& m) {
        for (int32_t i : {1, 2, 3, 4, 5})
            m.Add(i);
    });
    // The EthernetInterface arguments without their boolean, "sisi". WebInterface takes "si", so
    // rejecting this also shows that extra arguments are refused.
    const WOscMessage ethernetWithoutBool = message([](WOscMessage& m) {
        m.Add("eth0");
        m.Add(int32_t(2));
        m.Add("10.0.0.1");
        m.Add(int32_t(24));
    });
    EXPECT_FALSE(WhoIsThere::decode(empty));
    EXPECT_FALSE(WhoIsThere::decode(oneString));
    EXPECT_FALSE(IAmHere::decode(oneString));
    EXPECT_FALSE(Version::decode(threeInts));
    EXPECT_FALSE(EthernetInterface::decode(ethernetWithoutBool));
    EXPECT_FALSE(WebInterface::decode(ethernetWithoutBool));
    // Audio takes exactly four ints: both three and five are refused.
    EXPECT_FALSE(Audio::decode(threeInts));
    EXPECT_FALSE(Audio::decode(fiveInts));
    EXPECT_FALSE(Status::decode(empty));
    EXPECT_FALSE(Status::decode(fiveInts));
    // Status::fieldCount ints followed by only one string must be refused.
    EXPECT_FALSE(Status::decode(message([](WOscMessage& m) {
        for (int32_t i = 0; i < Status::fieldCount; ++i)
            m.Add(i);
        m.Add("only one line");
    })));

    // An answer without its control port still names its product; its port is one nothing reaches.
    const auto here = IAmHere::decode(message([](WOscMessage& m) {
        m.Add("ROD16");
        m.Add("zentar");
    }));
    ASSERT_TRUE(here);
    // The missing port decodes as 0.
    EXPECT_EQ(0, here->controlPort);
}
