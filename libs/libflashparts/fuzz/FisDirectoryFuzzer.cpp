// The FIS directory block from outside bytes: read, looked up, written back.
#include "libflashparts/Fis.h"
#include "libflashparts/fuzz/FuzzFlash.h"
#include "mtd/MtdDevice.h"

#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFlash::setUp();
    // The input fills the directory partition, padded with 0xFF like erased flash.
    FuzzFlash::put("FIS directory", data, size, 0xFF);
    // Exceptions are an accepted outcome for malformed input; only the traps below count as
    // findings.
    try {
        Fis fis("/proc/mtd", "FIS directory", true);
        for (const auto& entry : fis.getDirectory()) {
            const FisImageDescriptor* descriptor = entry.second->getFisImageDescriptor();
            // Each entry's key must equal its descriptor's name and be at most 16 characters.
            if (entry.second->getName() != descriptor->getName() || entry.first.size() > 16)
                __builtin_trap();
        }
        fis.update();
    } catch (const std::exception&) {
    }
    return 0;
}
