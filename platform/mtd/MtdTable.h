#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The MTD table as the kernel prints it in "/proc/mtd":
//   dev:    size   erasesize  name
//   mtd0: 00800000 00010000 "physmap-flash.0"
class MtdTable {
public:
    struct Entry {
        std::string name;  // "mtd3"
        int number = -1;   // 3
        uint32_t size = 0;
        uint32_t eraseSize = 0;
        std::string label;
    };

    MtdTable() = default;
    // Lines that do not have the kernel's form are skipped.
    explicit MtdTable(const std::string& text);
    // The table's text, empty when it cannot be read.
    static std::string read(const std::string& path);
    // "/dev/mtdN" of the device spanning the whole flash (the largest), empty without devices.
    static std::string masterDevicePath(const std::string& path);

    const std::vector<Entry>& entries() const { return _entries; }
    const Entry* findLabel(const std::string& label) const;
    const Entry* findName(const std::string& name) const;
    const Entry* largest() const;

private:
    std::vector<Entry> _entries;
};
