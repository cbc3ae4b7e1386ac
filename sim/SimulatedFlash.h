#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The simulated NOR flash of a unit root: one file holds the whole flash, partitions are windows
// into it, listed in <root>/proc/mtd as the kernel lists them.
//
// NOR semantics: an erase sets its erase blocks to 0xFF; a write only clears bits (the flash
// keeps the AND of old and new bytes). The whole flash is device 0 ("mtd0"), as the kernel's
// partitioned master; partitions are numbered from 1, a new one taking the lowest free number.
// Adding a partition that overlaps another, leaves the flash or is not aligned to erase blocks
// is refused (EINVAL), as is deleting one that does not exist.
//
// Power cuts: the flash can be told to lose power at its n-th erase or write from now. That
// operation is torn (its first half done, the rest not), it fails with EIO, and every later
// access fails with EIO until the power is switched on again. With "halt" the process that
// hit the cut also ends at once (SIGKILL to itself), as the unit's CPU would.
//
// State lives in <root>/sim/flash, so every process under the root sees the same flash; each
// access holds an exclusive lock on it.
class SimulatedFlash {
public:
    struct Partition {
        int number = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
        std::string label;
    };
    struct Layout {
        uint32_t size = 0;
        uint32_t eraseSize = 0;
        std::string masterLabel;
        std::vector<Partition> partitions;  // the master (number 0) first, then by number
    };

    static constexpr const char* _masterLabel = "physmap-flash.0";

    explicit SimulatedFlash(const std::string& root);

    bool exists() const;
    // A fresh flash, all erased, with these partitions (numbered from 1 in order); replaces any
    // flash the root had. Refused (std::runtime_error) for a layout the kernel would refuse.
    void create(uint32_t size, uint32_t eraseSize, const std::vector<Partition>& partitions);
    // Throws std::runtime_error when the root has no flash.
    Layout layout() const;

    // Device access with the kernel's results: -1 and errno on failure.
    ssize_t read(int number, uint64_t offset, void* buffer, size_t length) const;
    ssize_t write(int number, uint64_t offset, const void* buffer, size_t length);
    int erase(int number, uint64_t start, uint64_t length);
    // The device's size, or -1 (ENODEV) when there is no such device.
    long long deviceSize(int number) const;
    int addPartition(const std::string& label, uint32_t offset, uint32_t size);
    int deletePartition(int number);

    // Power: "on", "off", or "cut at <n>[ halt]" (n erases and writes to go, the last torn).
    std::string powerState() const;
    void setPowerCut(unsigned operations, bool halt);
    void powerOn();

    std::string imagePath() const { return _directory + "/nor.bin"; }

private:
    class Lock;
    struct Power {
        enum Mode { On, Off, Cut } mode = On;
        unsigned remaining = 0;
        bool halt = false;
    };

    Layout readLayout() const;
    void writeLayout(const Layout& layout) const;
    void writeTable(const Layout& layout) const;
    Power readPower() const;
    void writePower(const Power& power) const;
    static const Partition* find(const Layout& layout, int number);
    static std::string refusal(const Layout& layout, uint32_t offset, uint32_t size, int ignoring);
    // Counts one erase or write against a set cut: true when it may go on whole; false with
    // torn set when this is the one that loses power, or with errno EIO when the power is off.
    bool spendOperation(bool& torn, bool& halt);
    void loseFinalPower(bool halt);

    std::string _root;
    std::string _directory;
};
