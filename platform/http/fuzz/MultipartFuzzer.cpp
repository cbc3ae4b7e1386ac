// A multipart/form-data upload body, read part by part as the web server's upload handler reads
// it: through the 5.6 call with small name buffers, and through the parser itself.
#include "http/MultipartParser.h"
#include "http/mongoose.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // libFuzzer's buffer holds exactly the input: a read past its end is caught.
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    std::string_view rest(body);
    MultipartParser::Part part;
    while (size_t used = MultipartParser::parse(rest, part)) {
        if (used > rest.size())
            __builtin_trap();
        // The part's data lies inside the buffer.
        if (part.data.data() < rest.data() || part.data.data() + part.data.size() > rest.data() + rest.size())
            __builtin_trap();
        rest.remove_prefix(used);
    }

    const char* buffer = body.data();
    int length = static_cast<int>(body.size());
    char name[16];
    char fileName[8];
    const char* partData = nullptr;
    int partLength = 0;
    while (int used = mongoose::mg_parse_multipart(buffer, length, name, sizeof name, fileName, sizeof fileName,
                                                   &partData, &partLength)) {
        if (used < 0 || used > length || std::strlen(name) >= sizeof name || std::strlen(fileName) >= sizeof fileName)
            __builtin_trap();
        buffer += used;
        length -= used;
    }
    return 0;
}
