// The scalar ODE driver.
#include "core/dsolve/driver.hpp"

#include <fmt/format.h>

#include "core/dsolve/first_order.hpp"
#include "core/dsolve/verify.hpp"

namespace vantorel::dsolve {

std::optional<std::string_view> missing_solver(std::size_t order) {
  if (order == 2) return "constant_coeff::solve_second_order";
  if (order >= 3) return "constant_coeff::solve_higher_order";
  return std::nullopt;
}

Result<DsolveResult> dsolve(const ScalarOde& ode, std::span<const SideCondition> assumptions, ExprPool& pool,
                            const Integrator& integrator) {
  ConstantSupply supply = ConstantSupply::for_equation(ode.equation, pool);
  DsolveContext context;
  context.assumptions = assumptions;
  if (ode.order() == 0) return std::unexpected(DsolveError(dsolve_error::Unsupported{"order 0 ODE"}));
  if (auto missing = missing_solver(ode.order()))
    return std::unexpected(DsolveError(dsolve_error::Unsupported{
        fmt::format("order {} equations need {}, which is not built yet", ode.order(), *missing)}));
  // First-order answers carry no side conditions: the classes get no context.
  auto solutions = first_order::solve(ode, supply, pool, integrator);
  if (!solutions) return std::unexpected(std::move(solutions.error()));
  for (const DsolveSolution& s : *solutions)
    if (!s.proved) context.add_note(std::string(verify::kSampledNote));
  return DsolveResult{std::move(*solutions), std::move(context.side_conditions), std::move(context.notes)};
}

}  // namespace vantorel::dsolve
