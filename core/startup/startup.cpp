#include "core/startup/startup.hpp"

#include <mutex>

#include "core/calculus/euler_maclaurin.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/logic/logic.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel::startup {
namespace {

// The Euler–Maclaurin antiderivative: the integration driver's answer, with
// whether a budget stop ended it.
euler_maclaurin::Antiderivative antiderivative(ExprId f, ExprId var, ExprPool& pool) {
  IntegrateOutcome r = core_integrate(f, var, pool, integrator());
  if (r) return {r->value, false};
  return {std::nullopt, r.error().is_budget_exhaustion()};
}

}  // namespace

void install_hooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    logic::install_hooks();  // satisfiability for assumption contexts, the sign prover
    zero_test::install_hooks();  // the zero test of the e-graph route
    euler_maclaurin::antiderivative_hook.install(&antiderivative);
    // TEMPORARY: the Taylor-model enclosure (bounds::taylor_enclosure_hook,
    // validated numerics) has no implementation yet; its module installs it
    // here when it lands, and until then the hook answers "undecided".
  });
}

}  // namespace vantorel::startup
