#pragma once

#include <sys/types.h>

#include <cstddef>

// Whole-buffer transfers on a descriptor: they go on after a signal and after a short transfer.
// False when the call fails (errno says why), when a read meets the end of the file (errno is
// then 0) or when a write is taken nowhere (errno is then ENOSPC).
bool writeAll(int descriptor, const void* data, std::size_t length);
bool preadAll(int descriptor, void* buffer, std::size_t length, off_t offset);
bool pwriteAll(int descriptor, const void* data, std::size_t length, off_t offset);
