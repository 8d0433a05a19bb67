#pragma once
// The memory functions FLINT (and Arb, which allocates through FLINT) uses.
#include <cstddef>

namespace vantorel::flint {

// From now on FLINT takes, grows and frees its blocks through these.
void set_memory_functions(void* (*allocate)(std::size_t), void* (*allocate_zeroed)(std::size_t, std::size_t),
                          void* (*reallocate)(void*, std::size_t), void (*release)(void*));

}  // namespace vantorel::flint
