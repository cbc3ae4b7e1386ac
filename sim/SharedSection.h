#pragma once

#include <cstddef>
#include <string>

// A test-mode section's shared-memory object opened from outside the program that owns it, as
// unitsim and tests do. Never removes the object's name: that is left to the section's owner
// (HardwareMapping::unMap), so nothing another process uses disappears.
class SharedSection {
public:
    enum Mode { OpenExisting, OpenOrCreate };

    // Throws std::runtime_error when the object cannot be opened (OpenExisting: it does not
    // exist), is empty, or cannot be mapped. OpenOrCreate grows the object to minimumSize.
    SharedSection(const std::string& name, Mode mode, std::size_t minimumSize = 0);
    ~SharedSection();
    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;

    static bool exists(const std::string& name);

    const std::string& getName() const { return _name; }
    bool wasCreated() const { return _created; }
    std::size_t getSize() const { return _size; }
    // 32-bit words at byte offsets from the start of the object; false outside it.
    bool read(std::size_t offset, unsigned& value) const;
    bool write(std::size_t offset, unsigned value);

private:
    [[noreturn]] void fail(const std::string& what) const;
    volatile unsigned* word(std::size_t offset) const;

    std::string _name;
    int _descriptor = -1;
    void* _mapped = nullptr;
    std::size_t _size = 0;
    bool _created = false;
};
