#pragma once

#include "mtd/MtdBackend.h"
#include "mtd/MtdTable.h"

#include <cstdint>
#include <memory>
#include <string>

// One MTD device (a flash partition) of the MTD table.
//
// What this layer decides:
// - Partition numbers are the kernel's: the N of "mtdN". The whole flash is mtd0 and the
//   partitions count from 1; a new partition gets the lowest free number.
// - NOR flash only clears bits, so writeFile and writeMemory erase first: the erase blocks the
//   data covers, from the start of the device. The rest of the device is left as it was.
// - Nothing fails silently. Writes answer the byte count, which is always the whole length;
//   a failed open, erase or write, a short write or data larger than the device raises a
//   std::runtime_error (nothing is erased for data that cannot fit). Verifies answer the byte
//   count when flash holds exactly those bytes; a read failure or any difference raises a
//   std::runtime_error naming the first offset that differs.
// - eraseAllSectors, addPartition and deletePartition raise a std::runtime_error when the
//   kernel refuses.
class MtdDevice {
public:
    MtdDevice(std::shared_ptr<MtdBackend> backend, const MtdTable::Entry& entry);
    virtual ~MtdDevice();
    MtdDevice(const MtdDevice&) = delete;
    MtdDevice& operator=(const MtdDevice&) = delete;

    // Opens the device for reading from its start; false (logged) when it cannot be opened.
    bool open();
    void close();
    // Reads on from where the last read ended: the byte count, or -1 when not open or failing.
    int read(void* buffer, int length);

    int writeFile(int descriptor);
    int verifyFile(int descriptor);
    int writeMemory(const void* bytes, unsigned length);
    int verifyMemory(const void* bytes, unsigned length);
    void eraseAllSectors();

    // Re-creates the kernel's partition for this device's label at a new place in flash; the
    // device takes the number the kernel gives it.
    void addPartition(unsigned offset, unsigned size);
    void deletePartition();

    uint32_t getSize() const { return _entry.size; }
    uint32_t getEraseSize() const { return _entry.eraseSize; }
    int getPartitionNumber() const { return _entry.number; }
    const std::string& getLabel() const { return _entry.label; }
    // "mtd3"
    const std::string& getName() const { return _entry.name; }
    std::string getDevicePath() const { return "/dev/" + _entry.name; }

private:
    std::unique_ptr<MtdChannel> openChannel(int flags, const char* caller) const;
    void eraseCovering(MtdChannel& channel, uint32_t length, const char* caller) const;
    void writeAll(MtdChannel& channel, const unsigned char* bytes, uint32_t length, const char* caller) const;
    void compareAll(MtdChannel& channel, const unsigned char* bytes, uint32_t length, const char* caller) const;
    [[noreturn]] void fail(const char* caller, const std::string& what) const;

    std::shared_ptr<MtdBackend> _backend;
    MtdTable::Entry _entry;
    bool _deleted = false;
    std::unique_ptr<MtdChannel> _reader;
};
