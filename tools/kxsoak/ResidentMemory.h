// The process's memory: resident, as the kernel counts it in /proc/self/statm, and the heap
// in use, as the allocator counts it (the sanitizer's allocator when it is built in).
#pragma once

#include <cstddef>

namespace kxsoak {

// Bytes resident now; 0 when /proc cannot be read.
std::size_t residentBytes();
// Bytes the program holds from the heap now.
std::size_t heapBytes();

constexpr double mebibytes(std::size_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

} // namespace kxsoak
