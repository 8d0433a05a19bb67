#pragma once
// How much of the current thread's stack is left.
//
// Every recursion over an expression reads its nodes through the pool, so the
// pool asks this before handing out a node: when less than a safety margin of
// the thread's stack remains, the recursion is refused (as too deep) instead
// of overflowing the stack and killing the process. The check is one compare
// against a per-thread floor measured once per thread.
#include <cstdint>
#include <limits>

namespace vantorel::runtime {

namespace detail {
// The lowest frame address this thread may reach; the maximum until the
// thread's stack has been measured, so the first check measures it.
inline thread_local std::uintptr_t t_stack_floor = std::numeric_limits<std::uintptr_t>::max();
// Measures the stack on the first call of a thread, then compares.
[[gnu::cold]] bool below_stack_floor(std::uintptr_t here);
}  // namespace detail

// Bytes kept free below the deepest frame a recursion may open: room for
// the unwinding of the refusal and for the stack buffers of GMP and FLINT.
inline constexpr std::uintptr_t kStackMarginBytes = 1024 * 1024;

// True when the caller's frame lies within the margin of the end of this
// thread's stack.
inline bool stack_nearly_full() {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return here < detail::t_stack_floor && detail::below_stack_floor(here);
}

}  // namespace vantorel::runtime
