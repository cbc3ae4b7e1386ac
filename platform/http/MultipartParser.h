#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads a multipart/form-data body one part at a time. The boundary is taken from the line the
// buffer starts with, so each call starts where the previous part ended.
class MultipartParser {
public:
    struct Part {
        std::string name;      // of the form variable
        std::string fileName;  // empty for a plain field
        std::string_view data;  // inside the buffer
    };

    // The bytes the part at the start of buffer takes, up to the next boundary line; 0 when the
    // buffer holds no further complete part (end, truncation or garbage).
    static size_t parse(std::string_view buffer, Part& part);

private:
    static bool readHeaders(std::string_view buffer, size_t& position, Part& part);
    static void readDisposition(std::string_view value, Part& part);
    static size_t findDelimiter(std::string_view buffer, size_t from, std::string_view delimiter);
};
