/*
 * Passes the four callbacks unchanged to FLINT's process-wide allocator setting, keeping no copy
 * or state of its own.
 */
#include "core/flint/allocator.hpp"

#include <flint/flint.h>

namespace vantorel::flint {

void set_memory_functions(void* (*allocate)(std::size_t), void* (*allocate_zeroed)(std::size_t, std::size_t),
                          void* (*reallocate)(void*, std::size_t), void (*release)(void*)) {
  __flint_set_memory_functions(allocate, allocate_zeroed, reallocate, release);
}

}  // namespace vantorel::flint
