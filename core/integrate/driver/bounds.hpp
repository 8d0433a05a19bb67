#pragma once
// Rigorous enclosures, as the integration code asks for them.
//
// The residue route cross-checks its exact values against an enclosure of
// the integral, and the verification gate bounds residuals on boxes. Both
// come from validated numerics, a higher subsystem: it installs its
// implementations here. Until one is installed every request answers with
// the reason kNotAvailable, so no caller ever treats a missing enclosure as
// evidence.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/common/hook.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::bounds {

// What an enclosure may spend: Taylor-model order, tolerance, subdivisions
// and working precision in bits.
struct Options {
  std::uint32_t order = 8;
  double tolerance = 1e-10;
  std::uint32_t max_subdivisions = 4096;
  std::uint32_t precision_bits = 128;
};

// The range of an expression over a box; `budget_exhausted` when the
// subdivision budget ran out (the enclosure is then wide but still valid).
struct BoxEnclosure {
  ArbBall range;
  bool budget_exhausted = false;
};

// One variable and its interval.
using Box = std::vector<std::pair<ExprId, std::pair<double, double>>>;

// Errors are display texts naming the cause.
using IntegralFn = std::expected<ArbBall, std::string> (*)(ExprId f, double lo, double hi, ExprId x,
                                                          ExprPool& pool, const Options& options);
using BoxFn = std::expected<BoxEnclosure, std::string> (*)(ExprId f, ExprPool& pool, const Box& box,
                                                          const Options& options);

inline constexpr const char* kNotAvailable =
    "rigorous enclosures are not available: no validated-numerics provider is installed";

extern Hook<IntegralFn> verified_integral_hook;
extern Hook<BoxFn> bound_on_box_hook;

// Through the hooks.
std::expected<ArbBall, std::string> verified_integral(ExprId f, double lo, double hi, ExprId x, ExprPool& pool,
                                                      const Options& options);
std::expected<BoxEnclosure, std::string> bound_on_box(ExprId f, ExprPool& pool, const Box& box,
                                                      const Options& options);

// FOR TESTS ONLY: non-rigorous providers (composite Gauss–Legendre
// quadrature with an error estimate, dense sampling of a box), so that the
// paths behind the hooks can be exercised before validated numerics exists.
// They are installed only by test code, never at start-up.
void install_sampled_test_providers();
// Restores what the sampled providers replaced: the providers installed at
// start-up (core/startup/hooks.hpp), or the defaults.
void uninstall_providers();

}  // namespace vantorel::bounds
