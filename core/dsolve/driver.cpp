// The scalar ODE driver.
#include "core/dsolve/driver.hpp"

#include "core/budget/budget.hpp"
#include "core/dsolve/constant_coeff.hpp"
#include "core/dsolve/first_order.hpp"
#include "core/dsolve/verify.hpp"

namespace vantorel::dsolve {

Result<DsolveResult> dsolve(const ScalarOde& ode, std::span<const SideCondition> assumptions, ExprPool& pool,
                            const Integrator& integrator) {
  ConstantSupply supply = ConstantSupply::for_equation(ode.equation, pool);
  DsolveContext context;
  context.assumptions = assumptions;
  if (ode.order() == 0) return std::unexpected(DsolveError(dsolve_error::Unsupported{"order 0 ODE"}));
  // First-order answers carry no side conditions: the classes get no context.
  auto solutions = [&]() -> Result<std::vector<DsolveSolution>> {
    if (ode.order() == 1) return first_order::solve(ode, supply, pool, integrator);
    // A stop parked before this call is not one of ours.
    budget::trip_slot().reset();
    if (ode.order() == 2) return constant_coeff::solve_second_order(ode, supply, context, pool, integrator);
    return constant_coeff::solve_higher_order(ode, supply, context, pool, integrator);
  }();
  if (!solutions) return std::unexpected(std::move(solutions.error()));
  for (const DsolveSolution& s : *solutions)
    if (!s.proved) context.add_note(std::string(verify::kSampledNote));
  return DsolveResult{std::move(*solutions), std::move(context.side_conditions), std::move(context.notes)};
}

}  // namespace vantorel::dsolve
