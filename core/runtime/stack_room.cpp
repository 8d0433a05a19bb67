#include "core/runtime/stack_room.hpp"

#include <pthread.h>

#include <algorithm>

namespace vantorel::runtime::detail {

namespace {
// The floor of this thread's stack: its lowest address plus the margin (a
// quarter of a small stack). Zero, which no frame lies below, when the
// stack cannot be measured.
std::uintptr_t measure_floor() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || !low || size == 0) return 0;
  const std::uintptr_t margin = std::min<std::uintptr_t>(kStackMarginBytes, size / 4);
  return reinterpret_cast<std::uintptr_t>(low) + margin;
}
}  // namespace

bool below_stack_floor(std::uintptr_t here) {
  if (t_stack_floor == std::numeric_limits<std::uintptr_t>::max()) t_stack_floor = measure_floor();
  return here < t_stack_floor;
}

}  // namespace vantorel::runtime::detail
