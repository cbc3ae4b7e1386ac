/*
 * Maps the one PortSimState object from POSIX shared memory, creating and sizing it on first use
 * in each process. A newly created object is zero-filled, so it fails the magic check and is reset
 * to defaults. A mapped object whose magic already matches is used as it stands. mutex() guards
 * access within one process only.
 */
#include "sim/PortSimState.h"

#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

void PortSimState::reset()
{
    // The struct holds only integers, so zeroing its bytes clears every field before the non-zero
    // defaults are set.
    std::memset(this, 0, sizeof(*this));
    fpga.partnerClockCode = 1;
    fpga.fibreMode = 1;
    fibre.txPower = 5000;
    fibre.rxPower = 5000;
    // The magic goes in last, after all the defaults.
    magic = magicValue;
}

namespace {

PortSimState* open()
{
    // Without O_EXCL, whichever process comes first creates the object, readable by its owner
    // only.
    int descriptor = shm_open(PortSimState::sharedMemoryName, O_RDWR | O_CREAT, 0600);
    if (descriptor < 0)
        throw std::runtime_error(std::string("PortSimState::instance cannot open ") + PortSimState::sharedMemoryName);
    // An existing object is set to this build's size before it is mapped.
    if (ftruncate(descriptor, sizeof(PortSimState)) != 0) {
        close(descriptor);
        throw std::runtime_error(std::string("PortSimState::instance cannot size ") + PortSimState::sharedMemoryName);
    }
    void* mapped = mmap(nullptr, sizeof(PortSimState), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    // The mapping stays valid after the descriptor is closed.
    close(descriptor);
    if (mapped == MAP_FAILED)
        throw std::runtime_error(std::string("PortSimState::instance cannot map ") + PortSimState::sharedMemoryName);
    auto* state = static_cast<PortSimState*>(mapped);
    if (state->magic != PortSimState::magicValue)
        state->reset();
    return state;
}

}  // namespace

PortSimState& PortSimState::instance()
{
    // Mapped for the life of the process; the object itself stays for the next process.
    static PortSimState* state = open();
    return *state;
}

std::mutex& PortSimState::mutex()
{
    static std::mutex instance;
    return instance;
}
