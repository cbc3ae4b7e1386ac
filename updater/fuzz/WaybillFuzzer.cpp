// Waybill texts of any bytes: the clear-signed layout walk and the verified-body parse.
#include "updater/Waybill.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> lines = Waybill::splitLines(data, size);
    const Waybill::Listing listing = Waybill::parse(lines);
    for (const Waybill::Entry& entry : listing.entries)
        if (entry.checksum.size() != 64 || entry.fileName.empty())
            __builtin_trap();
    Waybill::parseVerifiedBody(lines);
    return 0;
}
