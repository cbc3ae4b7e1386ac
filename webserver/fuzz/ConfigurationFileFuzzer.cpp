// The web server's configuration file, read into its option list.
#include "webserver/ConfigurationFile.h"
#include "webserver/OptionList.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

// Every input must parse without crashing, keep at most _maximumOptions options, and give only
// non-empty names no longer than a line. A break of any of these rules traps, so the fuzzer
// records the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream report;
    OptionList options;
    ConfigurationFile::parse(in, "mongoose.conf", options, report);
    if (options.pairs().size() > OptionList::_maximumOptions)
        __builtin_trap();
    for (const auto& option : options.pairs())
        if (option.first.empty() || option.first.size() > ConfigurationFile::_maximumLineLength)
            __builtin_trap();
    return 0;
}
