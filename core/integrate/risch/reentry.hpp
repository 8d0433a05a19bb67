#pragma once
// The per-thread nested-integration flag. It lives here, below the driver,
// because the rational integrator reads it; the driver and the routes that
// integrate in a substituted variable set it (core/integrate/driver/integrate.hpp
// re-exports it).
//
// 0 outside nested integration; 1 inside the parametrisation routes (root
// sums only when their roots can be written out); 2 inside the Weierstrass
// substitution and the u-substitution search (no root sums).
#include <cstdint>

namespace vantorel::engine {

std::uint8_t& reentry_guard();

// Sets the guard for its lifetime and restores the saved value, on every path.
class ReentryScope {
 public:
  explicit ReentryScope(std::uint8_t value) : saved_(reentry_guard()) { reentry_guard() = value; }
  ~ReentryScope() { reentry_guard() = saved_; }
  ReentryScope(const ReentryScope&) = delete;
  ReentryScope& operator=(const ReentryScope&) = delete;

 private:
  std::uint8_t saved_;
};

}  // namespace vantorel::engine
