/*
 * Fuzzes the Signalling receiver by writing each input byte into the partner's signalling field
 * and stepping the protocol, with a fake clock advanced by the byte that follows. It traps if a
 * received message reports more than 64 bytes.
 */
#include "libhwmap/HardwareMapping.h"
#include "libsignalling/Signalling.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

// Each pair of input bytes: the partner's signalling field, then the hundredths of a second
// before the next step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string name = "/signalling_fuzz." + std::to_string(getpid());
    HardwareMapping mapping(name, true);
    mapping.map(0x40000000, 0x400);
    timespec now{100, 0};
    aes50::Signalling signalling(mapping, false, [&now] { return now; });
    const unsigned char message[] = {0x12, 0x34, 0x56};
    signalling.setMessage(message, sizeof message);
    unsigned char received[aes50::Signalling::_maximumMessageLength];
    for (size_t i = 0; i + 1 < size; i += 2) {
        mapping.set(aes50::Signalling::_receiveTagOffset, unsigned(data[i]) << 24);
        signalling.doSignelling();
        if (signalling.hasMessage() && signalling.getMessage(received) > aes50::Signalling::_maximumMessageLength)
            __builtin_trap();
        // Example: tv_nsec 900000000 and byte 20 give 1100000000, carried as one more second and
        // 100000000 ns.
        long nanoseconds = now.tv_nsec + long(data[i + 1]) * 10000000L;
        now.tv_sec += nanoseconds / 1000000000L;
        now.tv_nsec = nanoseconds % 1000000000L;
    }
    return 0;
}
