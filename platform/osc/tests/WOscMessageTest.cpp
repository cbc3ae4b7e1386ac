/*
 * Tests WOscMessage by building messages from a table of typed arguments, encoding them, decoding
 * them back and comparing, with liblo as an independent decoder and encoder. Small helpers turn
 * each Argument list into Add calls, an expected type-tag string and per-type expectations,
 * because WOscMessage counts and indexes strings, ints and booleans separately rather than by
 * position. Further tests cover out-of-range reads, texts cut at a NUL, address and buffer
 * validation, copy independence, re-encoding after late additions, string padding and time tags.
 */
#include "osc/WOscMessage.h"
#include "osc/WOscTimeTag.h"

#include <lo/lo.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One argument of a built message, and how it reads back.
struct Argument {
    char type;  // 's', 'i', 'T' or 'F'
    std::string text;
    int32_t number = 0;
};

// Each helper fills only the field its type uses. flag maps true to the 'T' tag and false to 'F',
// which carry no payload.
Argument text(const std::string& value) { return {'s', value, 0}; }
Argument number(int32_t value) { return {'i', "", value}; }
Argument flag(bool value) { return {value ? 'T' : 'F', "", 0}; }

WOscMessage build(const std::string& address, const std::vector<Argument>& arguments)
{
    WOscMessage message(address);
    for (const Argument& argument : arguments) {
        // Every type other than 's' and 'i' takes the boolean branch, where only 'T' adds true.
        if (argument.type == 's')
            message.Add(argument.text);
        else if (argument.type == 'i')
            message.Add(argument.number);
        else
            message.Add(argument.type == 'T');
    }
    return message;
}

// The expected tags are the type letters in argument order, for example text, number, flag(true)
// gives "siT"; GetTypeTags is compared with it without a leading comma.
std::string typesOf(const std::vector<Argument>& arguments)
{
    std::string types;
    for (const Argument& argument : arguments)
        types += argument.type;
    return types;
}

// Checks the per-type counts and every value read through the per-type indexes.
void expectArguments(const WOscMessage& message, const std::vector<Argument>& arguments)
{
    // Arguments are split by type, keeping their order within each type, because the getters take
    // an index within one type: in "siTsFis" the fourth argument is GetString(1).
    std::vector<std::string> strings;
    std::vector<int32_t> ints;
    std::vector<bool> bools;
    for (const Argument& argument : arguments) {
        if (argument.type == 's')
            strings.push_back(argument.text);
        else if (argument.type == 'i')
            ints.push_back(argument.number);
        else
            bools.push_back(argument.type == 'T');
    }
    // The counts are ASSERTed so the check stops before indexing, since a read past a type's count
    // throws out_of_range.
    ASSERT_EQ(message.GetNumStrings(), int(strings.size()));
    ASSERT_EQ(message.GetNumInts(), int(ints.size()));
    ASSERT_EQ(message.GetNumBools(), int(bools.size()));
    for (size_t i = 0; i < strings.size(); ++i)
        EXPECT_EQ(message.GetString(int(i)).ToString(), strings[i]) << "string " << i;
    for (size_t i = 0; i < ints.size(); ++i)
        EXPECT_EQ(message.GetInt(int(i)), ints[i]) << "int " << i;
    for (size_t i = 0; i < bools.size(); ++i)
        EXPECT_EQ(message.GetBool(int(i)), bools[i]) << "bool " << i;
}

struct RoundTripCase {
    const char* name;
    std::string address;
    std::vector<Argument> arguments;
};

std::vector<RoundTripCase> roundTripCases()
{
    // The string cases sit on the four-byte boundary: "" and "abc" fit one word with their NUL,
    // while "abcd" needs a second word for its NUL. The int32 case checks both signs and both
    // extremes.
    return {
        {"no arguments", "/info/version/software", {}},
        {"one string", "/reply/info/version/software", {text("1.5.1")}},
        {"empty string", "/a", {text("")}},
        {"string filling its word", "/a", {text("abc")}},
        {"string needing a padding word", "/a", {text("abcd")}},
        {"long string", "/a", {text(std::string(1000, 'x'))}},
        {"int32 extremes", "/a", {number(INT32_MIN), number(-1), number(0), number(INT32_MAX)}},
        {"booleans", "/a", {flag(true), flag(false), flag(true)}},
        {"ethernet settings", "/info/ethernetInterface/set",
         {text("eth0"), number(2), flag(true), text("192.168.1.10"), number(24)}},
        {"audio settings", "/info/audioConfiguration/set", {number(1), number(3), number(255), number(96000)}},
        {"discovery reply", "/reply/whoIsThere",
         {text("ROD50Ivuvuved"), text("zentar"), text("192.168.0.1"), number(10000),
          text("0.1.0+release-1-5-1-zentar.sha.4d5e0e3.build4")}},
    };
}

TEST(WOscMessage, EveryArgumentTypeSurvivesEncodingAndDecoding)
{
    for (const RoundTripCase& test : roundTripCases()) {
        SCOPED_TRACE(test.name);
        WOscMessage sent = build(test.address, test.arguments);
        EXPECT_EQ(sent.GetTypeTags(), typesOf(test.arguments));
        expectArguments(sent, test.arguments);
        // An OSC packet is a whole number of 32-bit words, so every encoded length must be a
        // multiple of four.
        ASSERT_EQ(sent.GetBufferLen() % 4, 0);

        // The byte constructor decodes. Comparing its buffer with the sent bytes checks that
        // decoding and then encoding again reproduces the packet exactly.
        WOscMessage received(sent.GetBuffer(), sent.GetBufferLen());
        EXPECT_EQ(received.GetOscAddress(), test.address);
        EXPECT_EQ(received.GetTypeTags(), typesOf(test.arguments));
        expectArguments(received, test.arguments);
        EXPECT_EQ(std::string(received.GetBuffer(), received.GetBufferLen()),
                  std::string(sent.GetBuffer(), sent.GetBufferLen()));
    }
}

TEST(WOscMessage, EncodingIsWhatLibloItselfDecodes)
{
    for (const RoundTripCase& test : roundTripCases()) {
        SCOPED_TRACE(test.name);
        WOscMessage sent = build(test.address, test.arguments);
        // The bytes are copied into a buffer of the test's own for the liblo calls, which take a
        // non-const pointer.
        std::vector<char> bytes(sent.GetBuffer(), sent.GetBuffer() + sent.GetBufferLen());
        EXPECT_STREQ(lo_get_path(bytes.data(), ssize_t(bytes.size())), test.address.c_str());
        int result = 0;
        lo_message decoded = lo_message_deserialise(bytes.data(), bytes.size(), &result);
        // When lo_message_deserialise fails it returns null and writes an error code into result,
        // which the failure message shows.
        ASSERT_NE(decoded, nullptr) << "liblo error " << result;
        EXPECT_EQ(std::string(lo_message_get_types(decoded)), typesOf(test.arguments));
        lo_arg** argv = lo_message_get_argv(decoded);
        for (size_t i = 0; i < test.arguments.size(); ++i) {
            // lo_arg is a union, so a string argument's characters start at its address. An int32
            // is copied out with memcpy rather than read through a cast pointer. Booleans have no
            // payload, so the type-tag check above already covers them.
            const char* argument = reinterpret_cast<const char*>(argv[i]);
            if (test.arguments[i].type == 's') {
                EXPECT_EQ(std::string(argument), test.arguments[i].text);
            }
            if (test.arguments[i].type == 'i') {
                int32_t value;
                memcpy(&value, argument, sizeof(value));
                EXPECT_EQ(value, test.arguments[i].number);
            }
        }
        lo_message_free(decoded);
    }
}

TEST(WOscMessage, MixedArgumentsAreCountedAndIndexedPerType)
{
    WOscMessage message("/mixed");
    message.Add("first");
    message.Add(int32_t(7));
    message.Add(true);
    message.Add(std::string("second"));
    message.Add(false);
    message.Add(int32_t(-9));
    message.Add(WOscString("third"));

    WOscMessage received(message.GetBuffer(), message.GetBufferLen());
    // Interleaved additions keep their order in the tags, while each type's getters see only their
    // own: strings 0 to 2, ints 0 and 1, bools 0 and 1.
    EXPECT_EQ(received.GetTypeTags(), "siTsFis");
    EXPECT_EQ(received.GetNumStrings(), 3);
    EXPECT_EQ(received.GetNumInts(), 2);
    EXPECT_EQ(received.GetNumBools(), 2);
    EXPECT_EQ(received.GetString(0).ToString(), "first");
    EXPECT_EQ(received.GetString(1).ToString(), "second");
    EXPECT_EQ(received.GetString(2).ToString(), "third");
    EXPECT_EQ(received.GetInt(0), 7);
    EXPECT_EQ(received.GetInt(1), -9);
    EXPECT_TRUE(received.GetBool(0));
    EXPECT_FALSE(received.GetBool(1));
}

TEST(WOscMessage, ArgumentsOfOtherTypesAreCarriedButNotCounted)
{
    // liblo builds float, int64, double and nil arguments, which this test never adds through
    // WOscMessage. Decoding must keep them in the tags, leave them out of the per-type counts and
    // keep the buffer length.
    lo_message built = lo_message_new();
    lo_message_add_float(built, 1.5f);
    lo_message_add_int32(built, 42);
    lo_message_add_int64(built, 1LL << 40);
    lo_message_add_string(built, "name");
    lo_message_add_double(built, 2.5);
    lo_message_add_nil(built);
    lo_message_add_true(built);
    size_t length = 0;
    // With a null destination, lo_message_serialise allocates the buffer with malloc and writes
    // its length, which is why the bytes are released with free once decoded.
    void* bytes = lo_message_serialise(built, "/other/types", nullptr, &length);
    lo_message_free(built);

    WOscMessage received(static_cast<const char*>(bytes), int(length));
    free(bytes);
    EXPECT_EQ(received.GetTypeTags(), "fihsdNT");
    EXPECT_EQ(received.GetNumStrings(), 1);
    EXPECT_EQ(received.GetNumInts(), 1);
    EXPECT_EQ(received.GetNumBools(), 1);
    EXPECT_EQ(received.GetInt(0), 42);
    EXPECT_EQ(received.GetString(0).ToString(), "name");
    EXPECT_TRUE(received.GetBool(0));
    EXPECT_EQ(received.GetBufferLen(), int(length));
}

TEST(WOscMessage, IndexesOutsideTheArgumentsOfATypeThrow)
{
    WOscMessage message("/a");
    message.Add("only");
    message.Add(int32_t(1));
    message.Add(true);
    // Each of the three types holds exactly one argument, so index 1 is one past the end and -1 is
    // below the start; all six reads must throw out_of_range.
    std::vector<std::function<void()>> reads = {
        [&] { message.GetString(-1); }, [&] { message.GetString(1); }, [&] { message.GetInt(-1); },
        [&] { message.GetInt(1); },     [&] { message.GetBool(-1); },  [&] { message.GetBool(1); },
    };
    for (size_t i = 0; i < reads.size(); ++i)
        EXPECT_THROW(reads[i](), std::out_of_range) << "read " << i;
}

TEST(WOscMessage, TextsAreCutAtTheirFirstNul)
{
    WOscMessage message("/a");
    // The explicit length 11 keeps the embedded NUL inside the std::string, and only the part
    // before it may reach the wire. The test also expects a null char pointer to read back as an
    // empty string.
    message.Add(std::string("eth0\0hidden", 11));
    message.Add(static_cast<const char*>(nullptr));
    WOscMessage received(message.GetBuffer(), message.GetBufferLen());
    EXPECT_EQ(received.GetString(0).ToString(), "eth0");
    EXPECT_EQ(received.GetString(1).ToString(), "");
}

TEST(WOscMessage, AnAddressMustBeginWithASlash)
{
    // An empty address, a name with no slash and a bundle marker are all refused at construction
    // with invalid_argument.
    for (const char* address : {"", "info", "#bundle"})
        EXPECT_THROW(WOscMessage{address}, std::invalid_argument) << address;
}

TEST(WOscMessage, CopiesAreIndependent)
{
    WOscMessage original("/a");
    original.Add(int32_t(1));
    // The copy is taken before "later" is added, so it must still hold only the int.
    WOscMessage copy(original);
    original.Add("later");
    EXPECT_EQ(copy.GetNumStrings(), 0);
    EXPECT_EQ(copy.GetTypeTags(), "i");
    EXPECT_EQ(original.GetTypeTags(), "is");
    // Assignment brings the copy level with the original, down to identical buffer bytes.
    copy = original;
    EXPECT_EQ(copy.GetString(0).ToString(), "later");
    EXPECT_EQ(std::string(copy.GetBuffer(), copy.GetBufferLen()),
              std::string(original.GetBuffer(), original.GetBufferLen()));
}

// The encoding is made when asked for: read between additions, it follows each of them.
TEST(WOscMessage, TheEncodingFollowsArgumentsAddedAfterItWasRead)
{
    WOscMessage message("/a");
    // The buffer is read before any Add, yet the read after three additions must include them. A
    // copy made after that read must encode its own addition without changing the original's
    // bytes.
    const std::string bare(message.GetBuffer(), message.GetBufferLen());
    message.Add(int32_t(7));
    message.Add("text");
    message.Add(true);
    const std::string full(message.GetBuffer(), message.GetBufferLen());
    EXPECT_NE(bare, full);
    WOscMessage decoded(full.data(), int(full.size()));
    EXPECT_EQ(decoded.GetTypeTags(), "isT");
    EXPECT_EQ(decoded.GetInt(0), 7);
    EXPECT_EQ(decoded.GetString(0).ToString(), "text");
    EXPECT_TRUE(decoded.GetBool(0));
    WOscMessage copy(message);
    copy.Add(int32_t(8));
    EXPECT_EQ(WOscMessage(copy.GetBuffer(), copy.GetBufferLen()).GetTypeTags(), "isTi");
    EXPECT_EQ(std::string(message.GetBuffer(), message.GetBufferLen()), full) << "the original is unchanged";
}

struct GarbageCase {
    const char* name;
    std::string bytes;
};

TEST(WOscMessage, BuffersThatAreNotOneValidMessageAreRefused)
{
    using namespace std::string_literals;
    // Each buffer is labelled with the rule it breaks; the s suffix builds std::string literals,
    // so embedded NUL bytes count toward the length.
    std::vector<GarbageCase> cases = {
        {"empty", ""s},
        {"three bytes", "\x01\x02\x03"s},
        {"no leading slash", "abc\0,i\0\0\0\0\0\1"s},
        {"address without terminator", "/abc"s},
        {"truncated int32", "/a\0\0,i\0\0\0\0"s},
        {"unknown type tag", "/a\0\0,Q\0\0\0\0\0\1"s},
        {"string without terminator", "/a\0\0,s\0\0abcd"s},
        {"length not a multiple of four", "/a\0\0,i\0\0\0\0\0\1\0"s},
        {"blob longer than the buffer", "/a\0\0,b\0\0\x7f\xff\xff\xff"s},
        {"a bundle", "#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x0c/a\0\0,i\0\0\0\0\0\1"s},
        {"random bytes", "\xff\xfe\xfd\xfc\x00\x11\x22\x33\x44\x55\x66\x77"s},
    };
    for (const GarbageCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_THROW(WOscMessage(test.bytes.data(), int(test.bytes.size())), std::runtime_error);
    }
    // A null pointer with a nonzero length, and a negative length, must also be refused with
    // runtime_error.
    EXPECT_THROW(WOscMessage(nullptr, 8), std::runtime_error);
    EXPECT_THROW(WOscMessage("/a\0\0,\0\0\0", -1), std::runtime_error);
}

TEST(WOscString, SizeOnTheWireIsPaddedToWholeWords)
{
    struct Case {
        const char* text;
        int size;
    };
    // The size counts the NUL terminator and rounds up to a multiple of four: "abcdefg" is 7 + 1 =
    // 8 bytes, while "abcdefgh" is 8 + 1 = 9, which rounds up to 12.
    for (Case test : {Case{"", 4}, Case{"abc", 4}, Case{"abcd", 8}, Case{"abcdefg", 8}, Case{"abcdefgh", 12}})
        EXPECT_EQ(WOscString(test.text).GetSize(), test.size) << test.text;
}

TEST(WOscTimeTag, DefaultIsImmediateAndTheClockIsNot)
{
    EXPECT_TRUE(WOscTimeTag().IsImmediate());
    // The default tag must equal seconds 0 and fraction 1, the value OSC reserves for
    // "immediately".
    EXPECT_EQ(WOscTimeTag(), WOscTimeTag(0, 1));
    WOscTimeTag now = WOscTimeTag::GetCurrentTime();
    EXPECT_FALSE(now.IsImmediate());
    // After 2020 in NTP seconds.
    EXPECT_GT(now.GetSeconds(), 3786825600u);
}

}  // namespace
