#pragma once

#include <cstddef>
#include <vector>

// Counts calls of the global allocation functions, which a program linking
// this replaces, while counting is on. A module the program loads allocates
// here too: the program's definitions take precedence over the C++ runtime's.
namespace counting_allocator {

void start();
// The allocations since start(); counting stops.
std::size_t stop();
// The sizes of the first sizeRoom allocations of the last count. Kept in a
// fixed array, since an allocation made while recording would count itself.
constexpr std::size_t sizeRoom = 64;
std::vector<std::size_t> sizes();
// While set, every allocation fails (std::bad_alloc, or null for nothrow).
void failAll(bool failing);

}  // namespace counting_allocator
