#pragma once

#include "libflashparts/FlashConfig.h"
#include "libflashparts/RedbootOption.h"

#include <cstdint>
#include <map>
#include <string>

class MtdDevice;
class Xml;

// RedBoot's configuration record in the partition "RedBoot config": the options keyed by name,
// merged with the "//redbootOption" elements of a RedBoot configuration file and written back
// sorted by key.
//
// Calling order: construct, parseFlashConfig, and only when it answered true:
// parseXmlAndReplaceRedbootOptions, resizeFlashConfigPartition, writeRedbootOptionsToFlashConfig,
// writeFlashConfigToFlash.
//
// Refusals (std::runtime_error, nothing changed or written): a file element whose values do not
// fit their option (an enable key over 254 characters, an integer over 32 bits, an address that
// is not dotted IPv4); options that no longer fit the data area after a resize. Records whose
// options run past the data area do not parse. Options of types 6 (Ethernet address) and 7
// (network port) keep their value: the file cannot say what it should be.
class RedbootFlashConfig {
public:
    static constexpr uint32_t _expectedKey1 = 0x0BADFACE;
    static constexpr uint32_t _expectedKey2 = 0xDEADDEAD;

    RedbootFlashConfig(Xml& xml, MtdDevice& mtdDevice);
    virtual ~RedbootFlashConfig() = default;

    // True when the record is valid: both magic words, a matching checksum and every option
    // inside the data area.
    bool parseFlashConfig();
    unsigned addRedbootOptionToVector(const unsigned char* record);
    void parseXmlAndReplaceRedbootOptions();
    void resizeFlashConfigPartition(unsigned newSize);
    // Raises std::runtime_error, changing nothing, when the options need more than the data area.
    void writeRedbootOptionsToFlashConfig();
    // Writes and verifies the record (MtdDevice raises on failure).
    void writeFlashConfigToFlash();

    // Bytes the options need in the data area (zero bytes after them end the list).
    unsigned requiredConfigDataSize() const;
    // Whether the options fit a record of that many bytes: for checking before anything is written.
    bool fitsIn(unsigned recordSize) const;

    const std::map<std::string, RedbootOption>& getRedbootOptions() const { return _redbootOptions; }
    const FlashConfig& getFlashConfig() const { return _flashConfig; }

private:
    Xml& _xml;
    MtdDevice& _mtdDevice;
    std::map<std::string, RedbootOption> _redbootOptions;
    FlashConfig _flashConfig;
};
