/*
 * Returns a per-thread byte, initially 0, by reference, so writes persist.
 */
#include "core/integrate/risch/reentry.hpp"

namespace vantorel::engine {

std::uint8_t& reentry_guard() {
  thread_local std::uint8_t guard = 0;
  return guard;
}

}  // namespace vantorel::engine
