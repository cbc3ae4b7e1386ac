#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One simulated flash for the whole fuzzing process, in a unit root of its own:
// "kernel" (mtd1), "RedBoot config" (mtd2), "settings" (mtd3) and "FIS directory" (mtd4),
// in erase blocks of _block bytes.
namespace FuzzFlash {

constexpr uint32_t _block = 0x1000;

// Creates the flash once and points ZENTAR_ROOT at it.
void setUp();
// The bytes, cut or padded with fill to the partition's size, erased and written into it.
void put(const std::string& label, const uint8_t* data, size_t size, uint8_t fill);

}  // namespace FuzzFlash
