/*
 * Opens a named POSIX shared-memory object, optionally creating it exclusively and growing it, and
 * maps its whole size read-write. read and write then move 32-bit words with acquire and release
 * ordering. Any constructor failure goes through fail, which undoes what was done and throws. The
 * destructor does not run after a throwing constructor, so fail is what releases the mapping and
 * descriptor then.
 */
#include "sim/SharedSection.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

SharedSection::SharedSection(const std::string& name, Mode mode, std::size_t minimumSize) : _name(name)
{
    if (mode == OpenOrCreate) {
        // O_EXCL makes _created true only when this call made the object; if it exists already,
        // the plain open below takes over.
        _descriptor = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        _created = _descriptor >= 0;
    }
    if (_descriptor < 0)
        _descriptor = shm_open(name.c_str(), O_RDWR, 0);
    if (_descriptor < 0)
        fail("cannot open it. ");

    struct stat status {};
    if (fstat(_descriptor, &status) != 0)
        fail("cannot read its size. ");
    _size = static_cast<std::size_t>(status.st_size);
    // The object is only grown, never shrunk, and OpenExisting leaves its size alone.
    if (mode == OpenOrCreate && _size < minimumSize) {
        if (ftruncate(_descriptor, static_cast<off_t>(minimumSize)) != 0)
            fail("cannot resize it. ");
        _size = minimumSize;
    }
    if (_size == 0) {
        // errno is cleared so the message carries no stale error text.
        errno = 0;
        fail("it is empty");
    }
    _mapped = mmap(nullptr, _size, PROT_READ | PROT_WRITE, MAP_SHARED, _descriptor, 0);
    if (_mapped == MAP_FAILED) {
        // Cleared so fail does not unmap MAP_FAILED.
        _mapped = nullptr;
        fail("cannot map it. ");
    }
}

SharedSection::~SharedSection()
{
    if (_mapped)
        munmap(_mapped, _size);
    if (_descriptor >= 0)
        close(_descriptor);
}

bool SharedSection::exists(const std::string& name)
{
    int descriptor = shm_open(name.c_str(), O_RDONLY, 0);
    if (descriptor < 0)
        return false;
    close(descriptor);
    return true;
}

volatile unsigned* SharedSection::word(std::size_t offset) const
{
    // The offset is rounded down to its word: 7 reads the word at 4, and with a size of 6, offset
    // 4 is refused because four bytes do not fit.
    std::size_t aligned = offset & ~std::size_t(3);
    if (!_mapped || aligned >= _size || _size - aligned < sizeof(unsigned))
        return nullptr;
    return reinterpret_cast<volatile unsigned*>(static_cast<char*>(_mapped) + aligned);
}

bool SharedSection::read(std::size_t offset, unsigned& value) const
{
    volatile unsigned* address = word(offset);
    if (!address)
        return false;
    // As HardwareMapping's peek and poke: other processes publish while this one reads.
    value = __atomic_load_n(address, __ATOMIC_ACQUIRE);
    return true;
}

bool SharedSection::write(std::size_t offset, unsigned value)
{
    volatile unsigned* address = word(offset);
    if (!address)
        return false;
    __atomic_store_n(address, value, __ATOMIC_RELEASE);
    return true;
}

void SharedSection::fail(const std::string& what) const
{
    int error = errno;
    std::string text = "SharedSection(" + _name + "): " + what + (error ? std::strerror(error) : "");
    if (_mapped)
        munmap(_mapped, _size);
    if (_descriptor >= 0)
        close(_descriptor);
    // Only an object this call created is unlinked, so a failed open never removes someone else's
    // object.
    if (_created)
        shm_unlink(_name.c_str());  // ours alone: made by this call
    throw std::runtime_error(text);
}
