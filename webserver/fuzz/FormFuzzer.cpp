// A posted configuration form (the body of a POST to "/"), parsed into the page's records as a
// request would have it parsed. The page is made per input, as per request; its OSC client talks
// only to the private network namespace's loopback.
#include "framework/SystemLoggerSingleton.h"
#include "webserver/ZentarIndexWebPage.h"
#include "webserver/tests/PrivateNetwork.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

const char* const fieldNames[] = {"ipAddress",  "snakeSource", "clockSource", "ipAllocation", "network",
                                  "aes50port0", "aes50port1",  "aes50port2",  "aes50port3",   "aes50port4",
                                  "aes50port5", "aes50port6",  "aes50port7",  "dhcp",         "autoHunt",
                                  "sampleRate"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SystemLoggerSingleton::Instance().setForeground(true);
    SystemLoggerSingleton::Instance().setThreshold(SystemLogInterface::Critical);
    if (!PrivateNetwork::enter())
        std::fprintf(stderr, "webserver_form_fuzzer: no private network namespace; fuzzing the field reader only\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string posted(reinterpret_cast<const char*>(data), size);
    for (const char* name : fieldNames) {
        std::string value;
        ZentarIndexWebPage::getPostVariable(value, posted, name);
    }
    if (!PrivateNetwork::available())
        return 0;
    std::ostringstream pageText;
    ZentarIndexWebPage page(pageText, posted);
    page.parseArguments();
    // The records hold only what a form can set: a port group within the eight ports.
    if (page.getAudioConfiguration().Aes50SyncAutoHuntPortGroup >> 8)
        __builtin_trap();
    return 0;
}
