/*
 * Parses the part at the start of a multipart body. The first line is taken as the boundary, and
 * the header lines up to the empty line are scanned for Content-Disposition's name and filename.
 * The data runs to the next CRLF and boundary followed by CRLF or "--". The returned length stops
 * at that boundary, so the next call starts on it.
 */
#include "http/MultipartParser.h"

#include <strings.h>

namespace {

const std::string_view kLineEnd("\r\n");

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A parameter value, quoted or bare; text starts after the '='. Moves text past the value.
// A backslash is a character like any other: browsers send a quote in a name as "%22" and a
// Windows path ("C:\Users\me\fw.tar") as it is.
std::string takeValue(std::string_view& text)
{
    // A bare value runs to the next ';' and is trimmed.
    if (text.empty() || text.front() != '"') {
        const size_t end = text.find(';');
        std::string value(trim(text.substr(0, end)));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
        return value;
    }
    // A quoted value runs to the next quote, and an unterminated one takes the rest.
    const size_t end = text.find('"', 1);
    std::string value(text.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return value;
}

}  // namespace

size_t MultipartParser::parse(std::string_view buffer, Part& part)
{
    part = Part();
    const size_t boundaryEnd = buffer.find(kLineEnd);
    // At least "--" and one boundary character are needed.
    if (boundaryEnd == std::string_view::npos || boundaryEnd < 3 || buffer.substr(0, 2) != "--")
        return 0;
    // The delimiter includes the CRLF before the boundary, so the data excludes it.
    const std::string delimiter = std::string(kLineEnd) + std::string(buffer.substr(0, boundaryEnd));

    size_t position = boundaryEnd + kLineEnd.size();
    if (!readHeaders(buffer, position, part))
        return 0;
    const size_t dataEnd = findDelimiter(buffer, position, delimiter);
    if (dataEnd == std::string_view::npos) {
        // Cleared so that a caller does not see the name of a part without data.
        part = Part();
        return 0;
    }
    part.data = buffer.substr(position, dataEnd - position);
    // For "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nhi\r\n--b--", the data is "hi"
    // at 49, and 53 is returned, where "--b--" starts. That call then finds no CRLF and returns 0.
    return dataEnd + kLineEnd.size();
}

// Moves position past the empty line that ends the headers.
bool MultipartParser::readHeaders(std::string_view buffer, size_t& position, Part& part)
{
    for (;;) {
        const size_t lineEnd = buffer.find(kLineEnd, position);
        if (lineEnd == std::string_view::npos)
            return false;
        const std::string_view line = buffer.substr(position, lineEnd - position);
        position = lineEnd + kLineEnd.size();
        if (line.empty())
            return true;
        const size_t colon = line.find(':');
        // Other headers are skipped.
        if (colon != std::string_view::npos && equalsIgnoringCase(trim(line.substr(0, colon)), "Content-Disposition"))
            readDisposition(line.substr(colon + 1), part);
    }
}

// form-data; name="field"; filename="file.bin"
void MultipartParser::readDisposition(std::string_view value, Part& part)
{
    while (!value.empty()) {
        // A ';' first means a token without '=', such as "form-data", which is skipped.
        const size_t separator = value.find_first_of(";=");
        if (separator == std::string_view::npos)
            return;
        if (value[separator] == ';') {
            value.remove_prefix(separator + 1);
            continue;
        }
        const std::string_view key = trim(value.substr(0, separator));
        value.remove_prefix(separator + 1);
        std::string parameter = takeValue(value);
        // Keys compare without case, and others are dropped. A repeated key keeps its last value.
        if (equalsIgnoringCase(key, "name"))
            part.name = std::move(parameter);
        else if (equalsIgnoringCase(key, "filename"))
            part.fileName = std::move(parameter);
    }
}

// A delimiter counts only when the boundary line ends there: the data may hold its prefix.
size_t MultipartParser::findDelimiter(std::string_view buffer, size_t from, std::string_view delimiter)
{
    // Searching again from at + 1 also finds a delimiter that overlaps a rejected match.
    for (size_t at = buffer.find(delimiter, from); at != std::string_view::npos; at = buffer.find(delimiter, at + 1)) {
        // When the buffer ends right after the delimiter, this is shorter than 2 bytes and never
        // matches, so a truncated body gives no part.
        const std::string_view after = buffer.substr(at + delimiter.size(), 2);
        if (after == kLineEnd || after == "--")
            return at;
    }
    return std::string_view::npos;
}
