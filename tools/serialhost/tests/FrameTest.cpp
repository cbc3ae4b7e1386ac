/*
 * Tests the frame layer of Dante64SerialComms without a host or device. It covers building request
 * frames, the CRC, scanning received bytes into frames, and the little-endian field helpers. Comms
 * subclasses it over a FakeSerialInterface and exposes the transmit buffer and pending flag. It
 * leaves receive processing empty, so each test drives scanSerialInput itself. The layout seen
 * here is a 0x7D start byte, a four-byte type, a two-byte length, the payload, two CRC bytes and a
 * 0x7C end byte, which puts ten bytes around each payload.
 */
#include "tools/serialhost/Dante64SerialComms.h"
#include "tools/serialhost/tests/FakeSerialInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The protocol layer alone over a scripted line.
class Comms : public Dante64SerialComms {
public:
    Comms() : Dante64SerialComms(std::make_unique<FakeSerialInterface>()) { setFrameGap(std::chrono::milliseconds(20)); }
    void processRxComms() override {}
    // The cast holds because the constructor always gives the base a FakeSerialInterface.
    FakeSerialInterface& line() { return static_cast<FakeSerialInterface&>(*_interface); }
    std::vector<unsigned char> built() const
    {
        // The length field counts only the payload, so adding the overhead gives the whole frame:
        // a 4-byte payload makes 14 bytes.
        unsigned length = getShortFromPos(getTransmitBuffer(), _lengthOffset) + _frameOverhead;
        return {getTransmitBuffer(), getTransmitBuffer() + length};
    }
    void markPending() { _txPending = true; }
};

TEST(SerialFrame, CrcCheckValueOf123456789)
{
    const std::string check = "123456789";
    // A null pointer gives 0 rather than a CRC of anything.
    EXPECT_EQ(0xBB3D, Dante64SerialComms::generateCRC16(reinterpret_cast<const unsigned char*>(check.data()), 9));
    EXPECT_EQ(0, Dante64SerialComms::generateCRC16(nullptr, 9));
}

TEST(SerialFrame, SoftwareVersionRequestIsTheFourteenBytesOnTheLine)
{
    Comms comms;
    unsigned argument = 0;
    ASSERT_TRUE(comms.constructMessage(2, &argument, 4));
    // Start 0x7D, type 2 over four bytes, length 4 over two, four zero payload bytes, two CRC
    // bytes, end 0x7C: fourteen in all.
    EXPECT_EQ((std::vector<unsigned char>{0x7D, 0x02, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0xA0, 0x4E, 0x7C}), comms.built());
}

TEST(SerialFrame, BuiltFramesMatchTheReferenceCrc)
{
    struct Case {
        unsigned type;
        unsigned argument;
        std::string text;
    };
    // A 502-byte text is the largest payload taken; 503 is refused in the next test.
    const std::vector<Case> cases = {{0, 1, ""}, {0, 0, ""}, {1, 0, ""}, {3, 0, ""}, {4, 0xDEADBEEF, ""},
                                     {5, 0, "Dante 4.2.1"}, {5, 0, std::string(502, 'x')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Comms comms;
        if (c.type == 5) {
            ASSERT_TRUE(comms.constructMessage(5, c.text.data(), unsigned(c.text.size())));
            EXPECT_EQ(makeFrame(5, textPayload(c.text)), comms.built());
        } else {
            ASSERT_TRUE(comms.constructMessage(c.type, &c.argument, 4));
            EXPECT_EQ(makeFrame(c.type, intPayload(c.argument)), comms.built());
        }
    }
}

TEST(SerialFrame, PayloadsThatDoNotFitOrAreMissingAreRefused)
{
    Comms comms;
    std::string tooLong(503, 'y');
    EXPECT_FALSE(comms.constructMessage(5, tooLong.data(), unsigned(tooLong.size())));
    EXPECT_FALSE(comms.constructMessage(5, nullptr, 3));
    unsigned argument = 0;
    // An integer payload must be four bytes long, so a length of two is refused.
    EXPECT_FALSE(comms.constructMessage(2, &argument, 2));
    // A null integer argument counts as 0.
    ASSERT_TRUE(comms.constructMessage(1, nullptr, 4));
    EXPECT_EQ(makeFrame(1, intPayload(0)), comms.built());
}

TEST(SerialFrame, ReceivedFramesAreTakenOrRejected)
{
    const auto good = makeFrame(5, textPayload("v1.0"));
    // The three junk bytes, a stray 0x7C among them, are dropped one per scan, each scan returning
    // 0, before the fourth scan returns the frame.
    auto withJunk = std::vector<unsigned char>{0x00, 0x7C, 0x41};
    withJunk.insert(withJunk.end(), good.begin(), good.end());
    std::vector<unsigned char> zeroLength = {0x7D, 5, 0, 0, 0, 0, 0, 0, 0, 0x7C};
    auto tooLong = makeFrame(5, std::vector<unsigned char>(503, 'z'));
    // 502 payload bytes make a 512-byte frame, the largest taken; 503 is rejected.
    auto longest = makeFrame(5, std::vector<unsigned char>(502, 'z'));
    auto truncated = good;
    // Dropping the last three bytes cuts off both CRC bytes and the end byte.
    truncated.resize(good.size() - 3);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::vector<int> results; // of successive scans
    };
    // A scan returns the frame length once a whole valid frame is in, 0 while there is none yet,
    // and -1 when the bytes are rejected.
    const std::vector<Case> cases = {
        {"good", good, {int(good.size())}},
        {"junk before the start byte, one byte a scan", withJunk, {0, 0, 0, int(good.size())}},
        {"bad crc", makeFrame(5, textPayload("v1.0"), 1), {-1}},
        {"bad end byte", makeFrame(5, textPayload("v1.0"), 0, 0x7E), {-1}},
        {"zero length", zeroLength, {-1}},
        {"length 503", tooLong, {-1}},
        {"length 502", longest, {512}},
        {"truncated", truncated, {-1}},
        {"nothing", {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Comms comms;
        comms.line().queue(c.bytes);
        for (int expected : c.results)
            EXPECT_EQ(expected, comms.scanSerialInput());
        if (c.results.back() > 0) {
            // Comparing with the last bytes of the input checks that the buffer holds just the
            // frame, without the junk before it.
            EXPECT_EQ(0, std::memcmp(comms.getReceiveBuffer(), c.bytes.data() + c.bytes.size() - c.results.back(),
                                     size_t(c.results.back())));
        }
    }
}

TEST(SerialFrame, FrameHelpersAreLittleEndianAndStayInsideTheBuffer)
{
    Comms comms;
    comms.writeIntAtPos(1, 0x04030201);
    comms.writeFloatAtPos(5, 1.5f);
    // Writing at 510 keeps only the two bytes left before the 512-byte buffer ends, and reading at
    // 600, past the end, gives 0.
    comms.writeStringAtPos(510, "abcdef");
    const unsigned char* tx = comms.getTransmitBuffer();
    EXPECT_EQ(0x04030201u, Dante64SerialComms::getIntFromPos(tx, 1));
    // The same bytes read as a short give the low two, 0x0201, because fields are little-endian.
    EXPECT_EQ(0x0201, Dante64SerialComms::getShortFromPos(tx, 1));
    EXPECT_FLOAT_EQ(1.5f, Dante64SerialComms::getFloatFromPos(tx, 5));
    EXPECT_EQ("ab", Dante64SerialComms::getStringFromPos(tx, 510, 6));
    EXPECT_EQ(0, Dante64SerialComms::getByteFromPos(tx, 600));
}

TEST(SerialFrame, AByteTheTransmitterNeverTakesDropsTheFrame)
{
    Comms comms;
    unsigned argument = 0;
    ASSERT_TRUE(comms.constructMessage(3, &argument, 4));
    comms.markPending();
    comms.line().refuseSends(true);
    // With every send refused, processTxComms drops the frame: nothing goes out and nothing stays
    // pending for a later call.
    comms.processTxComms();
    EXPECT_FALSE(comms.isTransmitPending());
    EXPECT_TRUE(comms.line().sent().empty());
}

} // namespace
