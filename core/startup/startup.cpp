/*
 * Supplies the adapters that let hooks of lower modules reach higher ones, and installs them with
 * the other process-wide settings. Each adapter reshapes its arguments, makes one call and reduces
 * the result or error to what the hook's type can carry. install_hooks may be called repeatedly
 * and from several threads: one call does the work and concurrent ones wait for it.
 */
#include "core/startup/startup.hpp"

#include <mutex>

#include "core/budget/memory.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/flint/allocator.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/startup/hooks.hpp"
#include "core/validated/interval/functions.hpp"

namespace vantorel::startup {

// The flag is true only when the integrator failed by exhausting its budget, so a caller can tell
// a stopped search from one that ended without an answer.
euler_maclaurin::Antiderivative integral_antiderivative(ExprId f, ExprId var, ExprPool& pool) {
  IntegrateOutcome r = core_integrate(f, var, pool, integrator());
  if (r) return {r->value, false};
  return {std::nullopt, r.error().is_budget_exhaustion()};
}

std::expected<bounds::BoxEnclosure, std::string> box_enclosure(ExprId f, ExprPool& pool, const bounds::Box& box,
                                                               const bounds::Options& options) {
  std::vector<bounds::BoxEntry> entries;
  for (const auto& [var, range] : box) entries.push_back({var, range.first, range.second});
  const bounds::BoundsOptions o{options.order, options.tolerance, options.max_subdivisions, options.precision_bits};
  auto r = bounds::enclose_range(f, pool, entries, o);
  if (!r) return std::unexpected(r.error().message());
  return bounds::BoxEnclosure{std::move(r->ball), r->budget_exhausted};
}

std::optional<ArbBall> point_ball(ExprId expr, cancel::SamplePoint point, std::uint32_t prec, const ExprPool& pool) {
  BallEnv env(prec);
  for (const auto& [s, q] : point) env.bind(s, ArbBall::from_rational(q, prec));
  return env.eval(expr, pool);
}

std::expected<ArbBall, std::string> integral_enclosure(ExprId f, double lo, double hi, ExprId x, ExprPool& pool,
                                                      const bounds::Options& options) {
  const bounds::BoundsOptions o{options.order, options.tolerance, options.max_subdivisions, options.precision_bits};
  auto r = bounds::verified_integral(f, pool, x, lo, hi, o);
  if (!r) return std::unexpected(r.error().message());
  return std::move(r->ball);
}

void install_hooks() {
  // If the body throws, the flag stays unset and the next call runs the whole body again.
  static std::once_flag once;
  std::call_once(once, [] {
// install_row deduces its type from the hook alone, so a row's function address or nullptr simply
// converts to that type.
#define VANTOREL_INSTALL_ROW(hook, implementation) install_row(hook, implementation);
    VANTOREL_HOOKS(VANTOREL_INSTALL_ROW)
#undef VANTOREL_INSTALL_ROW
    // The interval rows of the primitive registry, whose type lives above it.
    interval::install_registry_kernels();
    // FLINT and Arb allocate through the counting functions: their memory
    // counts against memory limits, and a refused request stops the call
    // instead of aborting the process.
    flint::set_memory_functions(&memory::flint_allocate, &memory::flint_allocate_zeroed, &memory::flint_reallocate,
                                &memory::flint_release);
  });
}

}  // namespace vantorel::startup
