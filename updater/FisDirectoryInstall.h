#pragma once

#include <cstdint>
#include <optional>

class Fis;
class Xml;

// Moves and resizes the flash partitions as the "//fisPartition" elements of a RedBoot
// configuration file say: stages the new layout in the FIS directory, writes the directory and
// re-creates the kernel's MTD partitions at their new places.
//
// The staged layout is checked before anything is written: every partition that has an MTD
// device must lie inside the flash, start and end on erase-block boundaries and overlap no other.
// A layout that fails raises std::runtime_error with nothing written and no partition deleted.
// Every deleted partition is re-created, in the order of its old partition number (so the kernel
// gives each its old number back).
class FisDirectoryInstall {
public:
    FisDirectoryInstall(Fis& fis, Xml& xml);
    virtual ~FisDirectoryInstall() = default;

    void parseAndStageFisDirectoryXml();
    void commitChangesToFlash();

    // The value of a hexadecimal text, with or without 0x. Missing text (logged "Failed parse
    // fisPartition to get address") or text without a hexadecimal number give no value, and the
    // descriptor field keeps what it had.
    static std::optional<uint32_t> stringToHex(const unsigned char* text);

    // Raises std::runtime_error when the staged layout is not sound (see above).
    void checkStagedLayout() const;

private:

    Fis& _fis;
    Xml& _xml;
};
