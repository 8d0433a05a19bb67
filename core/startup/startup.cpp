#include "core/startup/startup.hpp"

#include <mutex>

#include "core/calculus/euler_maclaurin.hpp"
#include "core/integrate/driver/bounds.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/logic/logic.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/primitive/bounds.hpp"
#include "core/validated/bounds/bounds.hpp"
#include "core/validated/bounds/probe.hpp"

namespace vantorel::startup {
namespace {

// The Euler–Maclaurin antiderivative: the integration driver's answer, with
// whether a budget stop ended it.
euler_maclaurin::Antiderivative antiderivative(ExprId f, ExprId var, ExprPool& pool) {
  IntegrateOutcome r = core_integrate(f, var, pool, integrator());
  if (r) return {r->value, false};
  return {std::nullopt, r.error().is_budget_exhaustion()};
}

// The integration code's box request on the range enclosure of validated
// numerics; errors travel as their display text.
std::expected<bounds::BoxEnclosure, std::string> box_enclosure(ExprId f, ExprPool& pool, const bounds::Box& box,
                                                               const bounds::Options& options) {
  std::vector<bounds::BoxEntry> entries;
  for (const auto& [var, range] : box) entries.push_back({var, range.first, range.second});
  const bounds::BoundsOptions o{options.order, options.tolerance, options.max_subdivisions, options.precision_bits};
  auto r = bounds::enclose_range(f, pool, entries, o);
  if (!r) return std::unexpected(r.error().message());
  return bounds::BoxEnclosure{std::move(r->ball), r->budget_exhausted};
}

}  // namespace

void install_hooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    logic::install_hooks();  // satisfiability for assumption contexts, the sign prover
    zero_test::install_hooks();  // the zero test of the e-graph route
    euler_maclaurin::antiderivative_hook.install(&antiderivative);
    bounds::taylor_enclosure_hook.install(&bounds::has_taylor_rule);  // the registry's taylor_model bit
    bounds::install_providers(nullptr, &box_enclosure);  // the gate's box stage
  });
}

}  // namespace vantorel::startup
