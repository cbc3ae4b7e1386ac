#pragma once

#include "libhwmap/RegisterModel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// A named window of physical memory whose 32-bit registers are read and written by byte offset.
// On the unit the window comes from /dev/mem; in test mode it is a POSIX shared-memory object of
// the same name, which other processes may map too, and a RegisterModel registered under the
// name (RegisterModels) may give the registers behaviour.
//
// Owns its descriptor and mapping; neither copied nor moved.
class HardwareMapping {
public:
    // The fixed page of the physical-offset arithmetic, and its mask.
    static constexpr unsigned _fixedPageSize = 4096;
    static constexpr unsigned _pageMask = ~(_fixedPageSize - 1);

    HardwareMapping(std::string name, bool testMode);
    virtual ~HardwareMapping();
    HardwareMapping(const HardwareMapping&) = delete;
    HardwareMapping& operator=(const HardwareMapping&) = delete;

    // Writes the register at the byte offset from the mapped physical address and counts the
    // write; false when not mapped or the offset lies outside the mapping.
    virtual bool set(unsigned offset, unsigned value);
    // Reads the register; false (value untouched) when not mapped or outside the mapping.
    virtual bool get(unsigned offset, unsigned& value) const;

    // Maps the whole pages holding [address, address + length) and returns the start of the
    // first page. A mapping held is released first. Throws std::runtime_error on failure, and
    // for an empty window or one passing the end of the 32-bit address space (leaving the
    // section as it was).
    void* map(unsigned address, unsigned length);
    // Releases the mapping and descriptor; in test mode also removes the shared-memory name this
    // section opened. Harmless when nothing is mapped.
    void unMap();

    std::string getName() const { return _name; }
    unsigned getSize() const { return _size; }
    unsigned getPhysicalAddress() const { return _physicalAddress; }
    void* getMappedAddress() const { return _mappedAddress; }
    unsigned getOffsetInPage() const { return _offsetInPage; }
    bool isTestMode() const { return _testMode; }
    bool isMapped() const;

    // Raw word access for register models: byte offset from the start of the mapping (which in
    // test mode is the start of the shared-memory object), rounded down to a word. No model is
    // called and nothing is counted. False when not mapped or outside the mapping. Each word is
    // read with acquire and written with release ordering: what a model publishes is read by
    // other threads and processes while it writes (see LcdLayout's update count).
    bool peek(unsigned mappingOffset, unsigned& value) const;
    bool poke(unsigned mappingOffset, unsigned value);

    // Registers (or, with null, removes) the mapping whose first word receives the count of
    // register writes. A registered mapping removes itself when destroyed.
    static void setDummySection(HardwareMapping* section);

private:
    volatile std::uint32_t* word(std::uint64_t mappingOffset) const;
    volatile std::uint32_t* registerWord(unsigned offset) const;
    void mapSharedMemory();
    void mapPhysicalMemory();
    void attachModel();
    [[noreturn]] void fail(const char* what) const;
    [[noreturn]] void refuse(unsigned address, unsigned length, const char* why) const;
    static void countWrite();

    static unsigned _pageSize;
    static std::atomic<HardwareMapping*> _dummySection;
    static std::atomic<std::uint32_t> _dummySectionWriteCounts;

    std::string _name;
    bool _testMode;
    unsigned _physicalAddress = 0;
    unsigned _size = 0;
    unsigned _offsetInPage = 0;
    int _descriptor = -1;
    void* _mappedAddress;
    std::unique_ptr<RegisterModel> _model;
    // Keeps a model's callback and the access it belongs to together.
    mutable std::mutex _modelMutex;
};
