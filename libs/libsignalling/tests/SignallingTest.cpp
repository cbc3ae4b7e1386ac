/*
 * Tests the Signalling tag channel through a test-mode HardwareMapping section and a clock the
 * test moves by hand. End reads and writes the top byte of a register word. WiredPair copies each
 * end's transmit field into the other's receive field between passes. Lone lets a test play the
 * partner by writing the receive field itself. The tests cover construction, messages both ways,
 * nibble framing, dropped and refused messages, keep-alive timing and the timespec difference.
 */
#include "libsignalling/Signalling.h"

#include "libhwmap/HardwareMapping.h"
#include "libhwmap/tests/support/ShmName.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using aes50::Signalling;

// A clock the test moves by hand.
struct FakeClock {
    timespec now{1000, 0};
    void advance(double seconds)
    {
        // Adds the whole step in nanoseconds, then carries whole seconds: from {1000, 600000000},
        // advance(1.5) gives 2100000000 ns, so tv_sec becomes 1002 and tv_nsec 100000000.
        long long nanoseconds = now.tv_nsec + (long long)(seconds * 1e9);
        now.tv_sec += nanoseconds / 1000000000;
        now.tv_nsec = nanoseconds % 1000000000;
    }
    Signalling::Clock clock()
    {
        // The lambda captures this, so the FakeClock must outlive every Signalling that holds the
        // returned clock.
        return [this] { return now; };
    }
};

// One end's tag registers in a test-mode section of its own.
struct End {
    explicit End(const std::string& stem) : name(stem), mapping(name, true)
    {
        mapping.map(0x40000000, 0x400);
    }
    unsigned field(unsigned offset)
    {
        unsigned value = 0;
        mapping.get(offset, value);
        // The field is the word's top byte: 0xAA345678 reads as 0xAA.
        return value >> 24;
    }
    void setField(unsigned offset, unsigned value)
    {
        unsigned word = 0;
        mapping.get(offset, word);
        // Only the top byte changes: word 0x9ABCDEF0 with value 0 becomes 0x00BCDEF0.
        mapping.set(offset, (word & 0x00FFFFFFu) | (value << 24));
    }
    ShmName name;
    HardwareMapping mapping;
};

// Two ends wired back to back: what one transmits, the other receives.
struct WiredPair {
    WiredPair() : a("/sigtest.a"), b("/sigtest.b")
    {
        // Both ends share one clock, so each step moves them forward in time together.
        endA = std::make_unique<Signalling>(a.mapping, false, clock.clock());
        endB = std::make_unique<Signalling>(b.mapping, false, clock.clock());
        wire();
    }
    void wire()
    {
        // Hands each end's current transmit byte to the other's receive byte; the low 24 bits of
        // both receive words are kept.
        b.setField(Signalling::_receiveTagOffset, a.field(Signalling::_transmitTagOffset));
        a.setField(Signalling::_receiveTagOffset, b.field(Signalling::_transmitTagOffset));
    }
    void step()
    {
        // Rewiring after each end's pass lets B see in the same step what A has just sent; each
        // step adds 10 ms, so 400 steps are four fake seconds.
        endA->doSignelling();
        wire();
        endB->doSignelling();
        wire();
        clock.advance(0.01);
    }
    FakeClock clock;
    End a;
    End b;
    std::unique_ptr<Signalling> endA;
    std::unique_ptr<Signalling> endB;
};

// One end whose partner the test plays by writing the receive field.
struct Lone {
    // Fields are built in declaration order, so clock and end exist before signalling is given the
    // mapping and the clock.
    Lone() : end("/sigtest.lone"), signalling(end.mapping, true, clock.clock()) {}
    unsigned transmit() { return end.field(Signalling::_transmitTagOffset); }
    void receive(unsigned value)
    {
        // Each write of the partner's byte is followed by exactly one pass.
        end.setField(Signalling::_receiveTagOffset, value);
        signalling.doSignelling();
    }
    FakeClock clock;
    End end;
    Signalling signalling;
};

TEST(Signalling, ConstructionSetsTransmitFieldAndClearsReceiveField)
{
    End end("/sigtest.construct");
    end.mapping.set(Signalling::_transmitTagOffset, 0x12345678);
    end.mapping.set(Signalling::_receiveTagOffset, 0x9ABCDEF0);
    // Built without a clock argument; the test makes no timed pass.
    Signalling signalling(end.mapping, false);
    unsigned value = 0;
    end.mapping.get(Signalling::_transmitTagOffset, value);
    // Construction sets the transmit top byte to 0xAA and clears the receive top byte, keeping the
    // low 24 bits of both words.
    EXPECT_EQ(0xAA345678u, value);
    end.mapping.get(Signalling::_receiveTagOffset, value);
    EXPECT_EQ(0x00BCDEF0u, value);
    EXPECT_FALSE(signalling.isLinkUp());
}

TEST(Signalling, MessagesCrossTheWiredPairBothWays)
{
    WiredPair pair;
    const std::string toB = "hello from a";
    const std::string toA = "and back from b, a little longer";
    ASSERT_TRUE(pair.endA->setMessage(toB.data(), unsigned(toB.size())));
    ASSERT_TRUE(pair.endB->setMessage(toA.data(), unsigned(toA.size())));
    // The partner's field differs from 0 after construction: the first step starts the exchange.
    for (int i = 0; i < 400 && !(pair.endA->hasMessage() && pair.endB->hasMessage()); ++i)
        pair.step();
    // The loop allows up to 400 steps, or four fake seconds, for both messages to arrive.
    ASSERT_TRUE(pair.endB->hasMessage());
    ASSERT_TRUE(pair.endA->hasMessage());
    char buffer[Signalling::_maximumMessageLength];
    ASSERT_EQ(toB.size(), pair.endB->getMessage(buffer));
    EXPECT_EQ(toB, std::string(buffer, toB.size()));
    // Reading a message empties it, so hasMessage turns false until another message completes.
    EXPECT_FALSE(pair.endB->hasMessage());
    ASSERT_EQ(toA.size(), pair.endA->getMessage(buffer));
    EXPECT_EQ(toA, std::string(buffer, toA.size()));
    EXPECT_TRUE(pair.endA->isLinkUp());
    EXPECT_TRUE(pair.endB->isLinkUp());
}

TEST(Signalling, ANewMessageNeverSplicesIntoTheOneOnTheLine)
{
    WiredPair pair;
    const std::string first = "AAAAAAAAAAAAAAAAAAAA";
    const std::string second = "BB";
    // Each end's strobe moves the other on: both send, as the two ends of a link do.
    const std::string fromB = "b";
    ASSERT_TRUE(pair.endB->setMessage(fromB.data(), unsigned(fromB.size())));
    ASSERT_TRUE(pair.endA->setMessage(first.data(), unsigned(first.size())));
    char buffer[Signalling::_maximumMessageLength];
    for (int i = 0; i < 400 && !pair.endB->hasMessage(); ++i)
        pair.step();
    ASSERT_TRUE(pair.endB->hasMessage());
    ASSERT_EQ(first.size(), pair.endB->getMessage(buffer));
    // The next round of the first message is under way when the second is set.
    for (int i = 0; i < 5; ++i)
        pair.step();
    // Five more steps deliver nothing new, so the second message is set while the first is still
    // being resent.
    ASSERT_FALSE(pair.endB->hasMessage());
    ASSERT_TRUE(pair.endA->setMessage(second.data(), unsigned(second.size())));
    std::vector<std::string> received;
    // Collects up to three deliveries and reads each one as soon as it completes.
    for (int i = 0; i < 400 && received.size() < 3; ++i) {
        pair.step();
        if (pair.endB->hasMessage()) {
            unsigned length = pair.endB->getMessage(buffer);
            received.emplace_back(buffer, length);
        }
    }
    // The first delivery must be the whole 20-byte message, and every later one "BB" alone, so no
    // bytes of the two are mixed.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(first, received[0]);
    for (size_t i = 1; i < received.size(); ++i)
        EXPECT_EQ(second, received[i]);
}

TEST(Signalling, NibblesOfTwoBytesGoOnTheLineLowFirstWithMoreOnAllButTheLast)
{
    Lone lone;
    const unsigned char message[] = {0x34, 0x12};
    ASSERT_TRUE(lone.signalling.setMessage(message, 2));
    std::vector<unsigned> sent;
    unsigned partner = 0;
    for (int i = 0; i < 4; ++i) {
        // Each keep-alive toggle of the partner moves the sender on by one nibble.
        partner ^= Signalling::_keepAlive;
        lone.receive(partner);
        // The low five bits carry a nibble and the more bit: {0x34, 0x12} goes out as 4, 3, 2, 1,
        // with 0x10 set on all but the last.
        sent.push_back(lone.transmit() & 0x1F);
    }
    EXPECT_EQ((std::vector<unsigned>{0x14, 0x13, 0x12, 0x01}), sent);
}

TEST(Signalling, ReceivedNibblesMakeMessagesOrAreDropped)
{
    struct Case {
        const char* name;
        std::vector<unsigned> nibbles; // with the more bit as sent
        std::vector<unsigned> steps;
        std::string message;
    };
    // "one byte" sends 1 then 2, low first, which gives 0x21. Three nibbles leave half a byte, so
    // the last one reports step 6 and no message. Step 5 marks a completed message.
    const std::vector<Case> cases = {
        {"one byte", {0x11, 0x02}, {1, 5}, std::string("\x21", 1)},
        {"odd count", {0x11, 0x12, 0x03}, {1, 1, 6}, ""},
        {"two bytes", {0x14, 0x13, 0x12, 0x01}, {1, 1, 1, 5}, std::string("\x34\x12", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lone lone;
        unsigned partner = 0;
        for (size_t i = 0; i < c.nibbles.size(); ++i) {
            // Flips the strobe bit, keeps the upper three bits of the byte and puts the nibble
            // with its more bit in the low five.
            partner = ((partner ^ Signalling::_strobe) & 0xE0) | c.nibbles[i];
            lone.receive(partner);
            // Each nibble that has the more bit set is expected to report step 1.
            EXPECT_EQ(c.steps[i], lone.signalling.getLastStep());
        }
        EXPECT_EQ(!c.message.empty(), lone.signalling.hasMessage());
        if (c.message.empty())
            continue;
        char buffer[Signalling::_maximumMessageLength];
        unsigned length = lone.signalling.getMessage(buffer);
        EXPECT_EQ(c.message, std::string(buffer, length));
    }
}

TEST(Signalling, MoreThan128NibblesWithoutALastOneAreDropped)
{
    Lone lone;
    unsigned partner = 0;
    for (int i = 0; i < 200; ++i) {
        // Two hundred nibbles of 5, each with the more bit, go past 128 nibbles with no last one.
        partner = ((partner ^ Signalling::_strobe) & 0xE0) | 0x15;
        lone.receive(partner);
    }
    partner = ((partner ^ Signalling::_strobe) & 0xE0) | 0x05;
    lone.receive(partner);
    EXPECT_EQ(Signalling::_messageDropped, lone.signalling.getLastStep());
    EXPECT_FALSE(lone.signalling.hasMessage());

    // The channel works again for the next message.
    partner = ((partner ^ Signalling::_strobe) & 0xE0) | 0x17;
    // Sending 7 then 6, low first, gives the byte 0x67, which shows the channel works again after
    // the drop.
    lone.receive(partner);
    partner = ((partner ^ Signalling::_strobe) & 0xE0) | 0x06;
    lone.receive(partner);
    ASSERT_TRUE(lone.signalling.hasMessage());
    unsigned char byte = 0;
    EXPECT_EQ(1u, lone.signalling.getMessage(&byte));
    EXPECT_EQ(0x67, byte);
}

TEST(Signalling, OverlongOrNullMessagesAreRefused)
{
    Lone lone;
    // One byte longer than the limit is refused; exactly the limit is accepted below.
    std::vector<unsigned char> tooLong(Signalling::_maximumMessageLength + 1, 0x55);
    EXPECT_FALSE(lone.signalling.setMessage(tooLong.data(), unsigned(tooLong.size())));
    EXPECT_FALSE(lone.signalling.setMessage(nullptr, 3));
    EXPECT_TRUE(lone.signalling.setMessage(tooLong.data(), Signalling::_maximumMessageLength));
}

TEST(Signalling, SilenceTogglesKeepAliveEveryTwoSecondsAndReportsLinkDownEveryFour)
{
    Lone lone;
    lone.receive(0x20); // the partner appears
    ASSERT_TRUE(lone.signalling.isLinkUp());
    unsigned keepAlive = lone.transmit() & Signalling::_keepAlive;

    std::vector<unsigned> steps;
    // Ninety passes of 0.1 s cover nine seconds of silence; a pass that reports step 0 took no
    // timed action and is skipped.
    for (int i = 0; i < 90; ++i) {
        lone.clock.advance(0.1);
        lone.signalling.doSignelling();
        unsigned step = lone.signalling.getLastStep();
        if (step == 0)
            continue;
        steps.push_back(step);
        unsigned now = lone.transmit() & Signalling::_keepAlive;
        EXPECT_NE(keepAlive, now) << "step " << step << " toggles the keep-alive";
        keepAlive = now;
    }
    // Nine seconds give four actions, each toggling the keep-alive, with step 4 at every second
    // one.
    EXPECT_EQ((std::vector<unsigned>{3, 4, 3, 4}), steps);
    EXPECT_FALSE(lone.signalling.isLinkUp());
}

TEST(Signalling, KeepAliveToggleOfThePartnerIsAnswered)
{
    Lone lone;
    unsigned before = lone.transmit();
    // The receive field was cleared at construction, so setting _keepAlive here is a toggle by the
    // partner.
    lone.receive(Signalling::_keepAlive);
    EXPECT_EQ(Signalling::_keepAliveAnswered, lone.signalling.getLastStep());
    // Of the upper three bits, only the keep-alive bit differs after the answer.
    EXPECT_EQ(Signalling::_keepAlive, (before ^ lone.transmit()) & 0xE0);
}

TEST(Signalling, TimeDifferenceIsInSeconds)
{
    timespec later{5, 250000000};
    timespec earlier{3, 750000000};
    // 5.25 s minus 3.75 s is 1.5 s, with nanoseconds counted as fractions of a second.
    EXPECT_DOUBLE_EQ(1.5, aes50::operator-(later, earlier));
}

} // namespace
