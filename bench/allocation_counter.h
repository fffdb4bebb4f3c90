#pragma once

#include <cstddef>

// Counts calls of the global allocation functions, which this program
// replaces, while counting is on. The loaded module's allocations land here
// too: the program's definitions take precedence over the C++ runtime's.
namespace allocation_counter {
void start();
std::size_t stop();  // the allocations since start()
}  // namespace allocation_counter
