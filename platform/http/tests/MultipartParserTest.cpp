/*
 * Tests mongoose::mg_parse_multipart, each call of which reads one part from the start of a
 * buffer. The call copies the part's name and filename into caller buffers, points data into the
 * buffer, and returns the bytes consumed, or less than 1 when no complete part is found. walk
 * repeats the call, advancing by the returned count. The tests cover header spellings, name
 * truncation, every prefix of a body, garbage input, and random input, with each returned range
 * checked against the buffer.
 */
#include "http/mongoose.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Part {
    std::string name;
    std::string fileName;
    std::string data;
    bool operator==(const Part& other) const
    {
        return name == other.name && fileName == other.fileName && data == other.data;
    }
};

std::ostream& operator<<(std::ostream& out, const Part& part)
{
    // Only the data size is printed, because the data may be binary.
    return out << "{" << part.name << ", " << part.fileName << ", " << part.data.size() << " bytes}";
}

// Walks a body as the web server does, from a heap copy of exactly its size so that a read past
// the end is caught by AddressSanitizer.
std::vector<Part> walk(const std::string& body, int nameSize = 100)
{
    // For an empty body this is a valid zero-size allocation, so any read through it is outside
    // the buffer.
    std::unique_ptr<char[]> buffer(new char[body.size()]);
    std::memcpy(buffer.get(), body.data(), body.size());
    const int length = int(body.size());
    std::vector<Part> parts;
    int offset = 0;
    for (;;) {
        // The buffers are filled with 'X' and hold no NUL, so the Part built from name.data()
        // matches only if the parser wrote a terminated string inside the buffer.
        std::vector<char> name(size_t(nameSize), 'X');
        std::vector<char> fileName(size_t(nameSize), 'X');
        const char* data = nullptr;
        // These defaults fail the bound checks below if a successful call leaves them unset.
        int dataLength = -1;
        const int used = mongoose::mg_parse_multipart(buffer.get() + offset, length - offset, name.data(), nameSize,
                                                      fileName.data(), nameSize, &data, &dataLength);
        if (used < 1)
            break;
        EXPECT_LE(used, length - offset);
        EXPECT_GE(data, buffer.get() + offset);
        EXPECT_LE(data + dataLength, buffer.get() + length);
        // The checks are repeated as a condition so that a bad result stops the walk before a
        // string is built from an out-of-range pointer.
        if (used > length - offset || data < buffer.get() + offset || data + dataLength > buffer.get() + length)
            break;
        parts.push_back({name.data(), fileName.data(), std::string(data, size_t(dataLength))});
        // The returned count ends just before the next delimiter line; in the truncation test,
        // "...x\r\n--B--" consumes everything except the five bytes of "--B--".
        offset += used;
    }
    return parts;
}

std::string partText(const std::string& boundary, const std::string& headers, const std::string& data)
{
    // The CRLF after the data belongs to the delimiter line that follows, so it is not part of the
    // data.
    return "--" + boundary + "\r\n" + headers + "\r\n" + data + "\r\n";
}

std::string disposition(const std::string& parameters)
{
    return "Content-Disposition: form-data; " + parameters + "\r\n";
}

// The length is given because the literal contains a NUL. Each "--B" in it is followed by
// something other than a line end, whether CR then NUL, a single "-", or "x", so none of them is a
// delimiter.
const std::string kBinary = std::string("\r\n--B\r\x00\n\xff--B-\r\n\r\n--Bx", 21);

TEST(MultipartParser, ReadsEachPartsNamesAndExactBytes)
{
    const struct {
        const char* what;
        std::string body;
        std::vector<Part> parts;
    } cases[] = {
        {"a field and a file",
         partText("B", disposition("name=\"field\""), "value") +
             partText("B", disposition("name=\"file\"; filename=\"fw.tar\"") + "Content-Type: application/x-tar\r\n",
                      "tar bytes") +
             "--B--\r\n",
         {{"field", "", "value"}, {"file", "fw.tar", "tar bytes"}}},
        {"data holding CR, LF, NUL and the boundary not at a line end",
         partText("B", disposition("name=\"bin\"; filename=\"b.bin\""), kBinary) + "--B--\r\n",
         {{"bin", "b.bin", kBinary}}},
        {"an empty part and a part with no headers",
         partText("B", disposition("name=\"empty\"; filename=\"e\""), "") + partText("B", "", "anonymous") + "--B--",
         {{"empty", "e", ""}, {"", "", "anonymous"}}},
        {"header and parameter spellings",
         partText("xyz", "content-disposition:form-data;filename=\"a;b c.txt\";NAME=bare\r\n", "1") +
             partText("xyz", "Content-Type: text/plain\r\nCONTENT-DISPOSITION: form-data; name=\"second\"\r\n", "2") +
             "--xyz--\r\n",
         {{"bare", "a;b c.txt", "1"}, {"second", "", "2"}}},
        {"a backslash in a quoted name is kept",
         partText("B", disposition("name=\"file\"; filename=\"C:\\Users\\me\\fw.tar\""), "x") +
             partText("B", disposition("name=\"dir\"; filename=\"end\\\""), "y") + "--B--\r\n",
         {{"file", "C:\\Users\\me\\fw.tar", "x"}, {"dir", "end\\", "y"}}},
        {"a boundary like curl's",
         partText("------------------------d74496d66958873e", disposition("name=\"f\"; filename=\"x\""), "abc") +
             "--------------------------d74496d66958873e--\r\n",
         {{"f", "x", "abc"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.parts, walk(c.body)) << c.what;
}

TEST(MultipartParser, TruncatesNamesToTheirBuffers)
{
    const std::string body = partText("B", disposition("name=\"variable\"; filename=\"firmware.tar\""), "x") + "--B--";
    // A size of 4 leaves room for three characters and the NUL, so "variable" becomes "var"; a
    // size of 1 holds only the NUL.
    EXPECT_EQ((std::vector<Part>{{"var", "fir", "x"}}), walk(body, 4));
    EXPECT_EQ((std::vector<Part>{{"", "", "x"}}), walk(body, 1));

    const char* data = nullptr;
    int length = 0;
    // Null name buffers of size 0 still allow the part to be parsed, and the count stops before
    // "--B--".
    EXPECT_EQ(int(body.size()) - 5, mongoose::mg_parse_multipart(body.data(), int(body.size()), nullptr, 0, nullptr,
                                                                 0, &data, &length));
    EXPECT_EQ("x", std::string(data, size_t(length)));
}

TEST(MultipartParser, EveryTruncationGivesOnlyCompleteLeadingParts)
{
    const std::string body = partText("Bnd", disposition("name=\"a\""), "first") +
                             partText("Bnd", disposition("name=\"b\"; filename=\"b.bin\""), kBinary) +
                             partText("Bnd", disposition("name=\"c\"; filename=\"c\""), "") + "--Bnd--\r\n";
    const std::vector<Part> whole = walk(body);
    ASSERT_EQ(3u, whole.size());
    // Each strictly shorter prefix must yield a leading run of whole parts equal to the full
    // parse, never a part cut short.
    for (size_t length = 0; length < body.size(); ++length) {
        const std::vector<Part> parts = walk(body.substr(0, length));
        ASSERT_LE(parts.size(), whole.size()) << length;
        for (size_t i = 0; i < parts.size(); ++i)
            EXPECT_EQ(whole[i], parts[i]) << "prefix of " << length << " bytes, part " << i;
    }
    // The last part is known complete only when the closing boundary shows.
    EXPECT_EQ(2u, walk(body.substr(0, body.size() - 5)).size());
}

TEST(MultipartParser, GarbageHoldsNoPart)
{
    // Each body lacks a complete delimiter line, a header end, or a closing delimiter. Examples
    // are "--Bx" continuing past the boundary, a quote that is never closed, text before the first
    // delimiter, and a NUL right after the boundary.
    const std::string cases[] = {
        "",
        "-",
        "--",
        "--\r\n",
        "--B",
        "--B\r\n",
        "--B\r\n\r\n",
        "--B\r\n\r\ndata",
        "--B\r\n\r\ndata\r\n--B",
        "--B\r\n\r\ndata\r\n--Bx\r\n",
        "--B\r\nContent-Disposition: form-data; name=\"unterminated\r\n\r\ndata",
        "B\r\n\r\ndata\r\n--B--",
        "\r\n--B\r\n\r\ndata\r\n--B--",
        "no boundary line at all",
        std::string("--B\0\r\n\r\nx", 9),
    };
    for (const auto& body : cases)
        EXPECT_TRUE(walk(body).empty()) << body;

    char name[8], fileName[8];
    const char* data = "untouched";
    int length = 7;
    // A null buffer and a negative length both return 0, and the checks after these calls expect
    // data, length and name to be cleared.
    EXPECT_EQ(0, mongoose::mg_parse_multipart(nullptr, 10, name, 8, fileName, 8, &data, &length));
    EXPECT_EQ(0, mongoose::mg_parse_multipart("--B\r\n\r\nx\r\n--B--", -3, name, 8, fileName, 8, &data, &length));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0, length);
    EXPECT_STREQ("", name);
}

TEST(MultipartParser, RandomBytesNeverReadOutsideTheBuffer)
{
    // The alphabet holds the characters the parser reacts to; sizeof minus 1 leaves out the
    // terminating NUL.
    const char alphabet[] = "-\r\nB\"=;: xX";
    uint32_t state = 12345;
    // A linear congruential generator with a fixed seed gives every run the same 2000 bodies. The
    // shift by 8 discards the low bits, which repeat with short periods in such a generator.
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 2000; ++round) {
        std::string body = "--B\r\n";
        // The random tail is 0 to 79 bytes long.
        const size_t length = (next() >> 8) % 80;
        for (size_t i = 0; i < length; ++i)
            body += alphabet[(next() >> 8) % (sizeof alphabet - 1)];
        walk(body);  // bounds are checked inside
        // Removing the first five bytes tries the same random bytes without the leading delimiter
        // line.
        walk(body.substr(5));
    }
}

}  // namespace
