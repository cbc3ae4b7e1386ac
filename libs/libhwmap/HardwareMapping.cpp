/*
 * Maps a window of 32-bit registers, either from /dev/mem at a physical address or, in test mode,
 * from a named POSIX shared memory object, and gives word access by offset. map() checks the
 * window, rounds it out to whole pages and replaces any earlier mapping. get() and set() count
 * offsets from the requested address, while peek() and poke() count from the first mapped page. In
 * test mode a register model may be attached; when one is, get() and set() go through it under a
 * mutex. Each successful set() bumps a process-wide counter that is stored in the first word of
 * the section chosen with setDummySection().
 */
#include "libhwmap/HardwareMapping.h"

#include "framework/SystemLoggerSingleton.h"
#include "libhwmap/RegisterModels.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

static_assert(sizeof(unsigned) == sizeof(std::uint32_t), "registers are 32-bit unsigned");

// Read once, during static initialisation.
unsigned HardwareMapping::_pageSize = static_cast<unsigned>(sysconf(_SC_PAGESIZE));
std::atomic<HardwareMapping*> HardwareMapping::_dummySection{nullptr};
std::atomic<std::uint32_t> HardwareMapping::_dummySectionWriteCounts{0};

HardwareMapping::HardwareMapping(std::string name, bool testMode)
    : _name(std::move(name)), _testMode(testMode), _mappedAddress(MAP_FAILED)
{
}

HardwareMapping::~HardwareMapping()
{
    HardwareMapping* self = this;
    // Clears the dummy pointer only when it names this object, so destroying any other section
    // leaves it set.
    _dummySection.compare_exchange_strong(self, nullptr);
    unMap();
}

bool HardwareMapping::isMapped() const { return _mappedAddress != MAP_FAILED; }

void HardwareMapping::setDummySection(HardwareMapping* section) { _dummySection = section; }

void* HardwareMapping::map(unsigned address, unsigned length)
{
    if (length == 0)
        refuse(address, length, "the window is empty");
    // 64-bit arithmetic keeps address + length from wrapping: 0xFFFFF000 with length 0x1000 ends
    // exactly at 2^32 and is allowed, while one byte more is refused.
    std::uint64_t end = std::uint64_t(address) + length;
    if (end > (std::uint64_t(1) << 32))
        refuse(address, length, "the window passes the end of the 32-bit address space");
    // With 4096-byte pages, address 0x1FFC and length 8 end at 0x2004, covering pages 1 and 2, so
    // size is 8192 and _offsetInPage is 0xFFC.
    unsigned firstPage = address / _pageSize;
    unsigned lastPage = static_cast<unsigned>((end - 1) / _pageSize);
    std::uint64_t size = std::uint64_t(_pageSize) * (lastPage - firstPage + 1);
    // Reached when the pages exceed 2^32 - 1 bytes: address 1 with length 0xFFFFFFFF covers every
    // page, 2^32 bytes.
    if (size > UINT32_MAX)
        refuse(address, length, "the window's pages exceed a 32-bit size");

    // All checks come before this call, so a refused window leaves the earlier mapping in place.
    unMap();
    _physicalAddress = address;
    _size = static_cast<unsigned>(size);
    _offsetInPage = address % _pageSize;
    if (_testMode)
        mapSharedMemory();
    else
        mapPhysicalMemory();
    return _mappedAddress;
}

void HardwareMapping::mapSharedMemory()
{
    // O_CREAT lets the first user create the object; others opening the same name share its
    // memory.
    _descriptor = shm_open(_name.c_str(), O_RDWR | O_CREAT, 0600);
    if (_descriptor < 0)
        fail("): Failed to open shared memory. ");
    if (ftruncate(_descriptor, _size) != 0)
        fail("): Failed to resize shared memory. ");
    void* mapped = mmap(nullptr, _size, PROT_READ | PROT_WRITE, MAP_SHARED, _descriptor, 0);
    if (mapped == MAP_FAILED)
        fail("): Failed to map shared memory. ");
    _mappedAddress = mapped;
    attachModel();
}

void HardwareMapping::mapPhysicalMemory()
{
    // Close-on-exec: a program that replaces itself must not hand physical memory on.
    _descriptor = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
    if (_descriptor < 0)
        fail("): Failed to open /dev/mem ");
    // The file offset is the address masked with _pageMask, and _offsetInPage later adds back the
    // part inside the page.
    void* mapped = mmap(nullptr, _size, PROT_READ | PROT_WRITE, MAP_SHARED, _descriptor, _physicalAddress & _pageMask);
    if (mapped == MAP_FAILED) {
        // errno is saved because close() may change it, and restored so fail() reports the mmap
        // error.
        int error = errno;
        close(_descriptor);
        _descriptor = -1;
        _size = 0;
        errno = error;
        fail("): Failed to map hardware ");
    }
    _mappedAddress = mapped;
}

void HardwareMapping::attachModel()
{
    try {
        // If the model cannot be made, the mapping is undone before rethrowing, so no half-set-up
        // section remains.
        _model = RegisterModels::create(*this);
    } catch (...) {
        unMap();
        throw;
    }
    // In a simulated unit a section without a model is plain memory: a misspelt name shows here.
    if (!_model && RegisterModels::any())
        SystemLoggerSingleton::Instance().notice("HardwareMapping::map test-mode section \"%s\" has no hardware model\n",
                                                 _name.c_str());
}

void HardwareMapping::unMap()
{
    // The model is dropped before the memory is unmapped.
    _model.reset();
    if (_mappedAddress != MAP_FAILED)
        munmap(_mappedAddress, _size);
    _mappedAddress = MAP_FAILED;
    if (_descriptor >= 0) {
        close(_descriptor);
        // Only a name this section opened: an unmapped section must not remove another's object.
        if (_testMode)
            shm_unlink(_name.c_str());
    }
    _descriptor = -1;
    _physicalAddress = 0;
    _size = 0;
    _offsetInPage = 0;
}

volatile std::uint32_t* HardwareMapping::word(std::uint64_t mappingOffset) const
{
    if (!isMapped())
        return nullptr;
    // Offsets are rounded down to a word, so 6 reads the word at 4. The bound is the mapped page
    // span, not the requested length.
    std::uint64_t aligned = mappingOffset & ~std::uint64_t(3);
    if (aligned + sizeof(std::uint32_t) > _size)
        return nullptr;
    return reinterpret_cast<volatile std::uint32_t*>(static_cast<char*>(_mappedAddress) + aligned);
}

volatile std::uint32_t* HardwareMapping::registerWord(unsigned offset) const
{
    // Adds the in-page offset, so offset 0 is the word at the requested address.
    return word(std::uint64_t(offset) + _offsetInPage);
}

bool HardwareMapping::get(unsigned offset, unsigned& value) const
{
    volatile std::uint32_t* address = registerWord(offset);
    if (!address)
        return false;
    if (!_model) {
        // Atomic: threads of one process may read and write a register at once.
        value = __atomic_load_n(address, __ATOMIC_RELAXED);
        return true;
    }
    // Holding the lock keeps the model's update and the read of the word as one step against other
    // threads.
    std::lock_guard<std::mutex> lock(_modelMutex);
    // The model changes the shared words, never this object's own state.
    _model->beforeRead(const_cast<HardwareMapping&>(*this), offset);
    value = *address;
    return true;
}

bool HardwareMapping::set(unsigned offset, unsigned value)
{
    volatile std::uint32_t* address = registerWord(offset);
    if (!address)
        return false;
    if (!_model) {
        __atomic_store_n(address, value, __ATOMIC_RELAXED);
    } else {
        std::lock_guard<std::mutex> lock(_modelMutex);
        *address = value;
        _model->afterWrite(*this, offset, value);
    }
    // Counted for both paths; poke() writes are not counted.
    countWrite();
    return true;
}

bool HardwareMapping::peek(unsigned mappingOffset, unsigned& value) const
{
    volatile std::uint32_t* address = word(mappingOffset);
    if (!address)
        return false;
    value = __atomic_load_n(address, __ATOMIC_ACQUIRE);
    return true;
}

bool HardwareMapping::poke(unsigned mappingOffset, unsigned value)
{
    volatile std::uint32_t* address = word(mappingOffset);
    if (!address)
        return false;
    __atomic_store_n(address, value, __ATOMIC_RELEASE);
    return true;
}

void HardwareMapping::countWrite()
{
    HardwareMapping* dummy = _dummySection.load();
    if (!dummy || !dummy->isMapped())
        return;
    // Pre-increment, so the first counted write stores 1 into the dummy section's first word.
    std::uint32_t count = ++_dummySectionWriteCounts;
    // Writers on several threads store here: an atomic store (the last need not be the highest).
    __atomic_store_n(static_cast<volatile std::uint32_t*>(dummy->_mappedAddress), count, __ATOMIC_RELAXED);
}

void HardwareMapping::fail(const char* what) const
{
    // what begins with "): ", completing "HardwareMapping::map(<name>): ..." before the errno
    // text.
    throw std::runtime_error("HardwareMapping::map(" + _name + what + std::strerror(errno));
}

void HardwareMapping::refuse(unsigned address, unsigned length, const char* why) const
{
    char window[64];
    std::snprintf(window, sizeof(window), "0x%x bytes at 0x%08x", length, address);
    throw std::runtime_error("HardwareMapping::map(" + _name + "): Refused " + window + ": " + why);
}
