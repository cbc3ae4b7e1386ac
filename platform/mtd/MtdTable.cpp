/*
 * Parses the text of "/proc/mtd" into Entry records, skipping lines of any other form, and answers
 * lookups by label, by name and by largest size.
 */
#include "mtd/MtdTable.h"

#include <cstdio>
#include <fstream>
#include <sstream>

MtdTable::MtdTable(const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        unsigned number = 0, size = 0, eraseSize = 0;
        int labelStart = 0;
        // %n is not counted, so a matching line gives 3. labelStart stays 0 unless the opening
        // quote matched, so "mtd2: 00040000 00010000 no quotes" is dropped, while the header fails
        // at "mtd". For example, mtd1: 00040000 00010000 "RedBoot" gives number 1, size 0x40000
        // and erase size 0x10000.
        if (std::sscanf(line.c_str(), "mtd%u: %x %x \"%n", &number, &size, &eraseSize, &labelStart) != 3 ||
            labelStart == 0)
            continue;
        // The last quote on the line ends the label. When the only quote is the opening one,
        // labelEnd is labelStart - 1 and the line is skipped.
        std::string::size_type labelEnd = line.rfind('"');
        if (labelEnd == std::string::npos || labelEnd < static_cast<std::string::size_type>(labelStart))
            continue;
        Entry entry;
        entry.number = static_cast<int>(number);
        entry.name = "mtd" + std::to_string(number);
        entry.size = size;
        entry.eraseSize = eraseSize;
        entry.label = line.substr(labelStart, labelEnd - labelStart);
        _entries.push_back(entry);
    }
}

std::string MtdTable::read(const std::string& path)
{
    // When the path cannot be opened, nothing is inserted and the empty string comes back.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string MtdTable::masterDevicePath(const std::string& path)
{
    MtdTable table(read(path));
    const Entry* master = table.largest();
    return master ? "/dev/" + master->name : std::string();
}

const MtdTable::Entry* MtdTable::findLabel(const std::string& label) const
{
    for (const Entry& entry : _entries)
        if (entry.label == label)
            return &entry;
    return nullptr;
}

const MtdTable::Entry* MtdTable::findName(const std::string& name) const
{
    for (const Entry& entry : _entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

const MtdTable::Entry* MtdTable::largest() const
{
    const Entry* largest = nullptr;
    for (const Entry& entry : _entries)
        if (!largest || entry.size > largest->size)
            largest = &entry;
    return largest;
}
