/*
 * Builds one simulated flash per fuzzing process in a temporary directory and lets fuzzers replace
 * the contents of a named partition. setUp must run before put. It creates the directory and
 * layout on the first call only, points the unit-root environment variable at it, and removes the
 * directory at process exit. put then rewrites one partition with an erase followed by a write.
 */
#include "libflashparts/fuzz/FuzzFlash.h"

#include "sim/SimulatedFlash.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace FuzzFlash {

namespace {

std::string& root()
{
    // This is empty until setUp succeeds, so it also serves as the "already set up" flag.
    static std::string directory;
    return directory;
}

}  // namespace

void setUp()
{
    if (!root().empty())
        return;
    // mkdtemp replaces the XXXXXX in place, so the name must be a writable array.
    char name[] = "/tmp/flashfuzzXXXXXX";
    if (!mkdtemp(name))
        throw std::runtime_error("no unit root for the fuzzer");
    root() = name;
    // Any existing value is overwritten, so the code under test opens this flash.
    setenv("ZENTAR_ROOT", name, 1);
    std::atexit([] { std::system(("rm -rf '" + root() + "'").c_str()); });
    SimulatedFlash(root()).create(0x10000, _block,
                                  {{0, 0x0000, 0x4000, "kernel"},
                                   {0, 0x4000, 0x2000, "RedBoot config"},
                                   {0, 0x6000, 0x4000, "settings"},
                                   {0, 0xF000, _block, "FIS directory"}});
}

void put(const std::string& label, const uint8_t* data, size_t size, uint8_t fill)
{
    SimulatedFlash flash(root());
    for (const SimulatedFlash::Partition& partition : flash.layout().partitions) {
        // A label that is not in the layout writes nothing.
        if (partition.label != label)
            continue;
        std::vector<uint8_t> bytes(partition.size, fill);
        // Longer input is cut and shorter input is padded with fill. For example, 10 bytes into
        // the 0x2000-byte "RedBoot config" partition leaves 0x1FF6 fill bytes.
        std::memcpy(bytes.data(), data, std::min<size_t>(size, bytes.size()));
        // The partition is erased first, so the write lands on erased blocks.
        flash.erase(partition.number, 0, partition.size);
        flash.write(partition.number, 0, bytes.data(), bytes.size());
        return;
    }
}

}  // namespace FuzzFlash
