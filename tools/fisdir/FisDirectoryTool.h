#pragma once

#include "mtd/MtdBackend.h"

#include <memory>
#include <string>
#include <vector>

// fisdir <image file> <mtd device>: writes the image into the MTD device and records its length
// in the device's entry of RedBoot's FIS directory. Works on the MTD devices and the MTD table
// directly.
//
// Refusals before anything is erased: a missing argument (usage, status 1), a device path whose
// "mtdN" the MTD table does not list, an image larger than the entry's partition size, an entry
// outside the directory's length. The directory scan ends at the end of the directory device
// ("lseek failed!", as the kernel refuses seeks past a device's end). Every failure ends with
// status -1 (255).
class FisDirectoryTool {
public:
    static constexpr int _failed = -1;

    int run(int argc, char** argv);

private:
    struct TableEntry {
        std::string name;
        uint32_t size = 0;
        std::string label;
    };

    // The entry of the device named name ("mtd3"), the whole name only ("mtd1" is not "mtd10").
    static bool findByName(const std::string& table, const std::string& name, TableEntry& entry);
    static bool findByLabel(const std::string& table, const std::string& label, TableEntry& entry);
    static bool parseLine(const std::string& line, TableEntry& entry);
    static std::string deviceName(const std::string& path);
    static bool writeAll(MtdChannel& channel, const unsigned char* bytes, size_t length);
    static int failWith(const char* message);
    static int failWithError(const char* what);

    std::shared_ptr<MtdBackend> _backend;
};
