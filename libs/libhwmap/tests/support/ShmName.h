#pragma once

#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// A shared-memory name no other test uses, removed when the test ends whoever created it.
class ShmName {
public:
    explicit ShmName(const std::string& stem)
        : _name(stem + "." + std::to_string(getpid()) + "." + std::to_string(next()))
    {
    }
    ~ShmName() { shm_unlink(_name.c_str()); }
    ShmName(const ShmName&) = delete;
    ShmName& operator=(const ShmName&) = delete;

    const std::string& str() const { return _name; }
    const char* c_str() const { return _name.c_str(); }
    operator const std::string&() const { return _name; }

    // Whether an object of this name exists now.
    bool exists() const
    {
        int descriptor = shm_open(_name.c_str(), O_RDONLY, 0);
        if (descriptor < 0)
            return false;
        close(descriptor);
        return true;
    }

private:
    static unsigned next()
    {
        static std::atomic<unsigned> counter{0};
        return ++counter;
    }

    std::string _name;
};
