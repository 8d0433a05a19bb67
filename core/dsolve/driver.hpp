#pragma once
// The scalar ODE driver behind `dsolve`: builds the constants and the
// context of one call, dispatches on the order and returns the verified
// solutions with the call's side conditions and notes.
#include <optional>
#include <span>
#include <string_view>

#include "core/dsolve/dsolve.hpp"

namespace vantorel::dsolve {

struct DsolveResult {
  std::vector<DsolveSolution> solutions;
  std::vector<SideCondition> side_conditions;
  std::vector<std::string> notes;
};

// Order 0 is Unsupported "order 0 ODE"; order 1 goes to the first-order
// classes. A budget stop is parked in the budget's trip slot (the returned
// error then only carries its text).
Result<DsolveResult> dsolve(const ScalarOde& ode, std::span<const SideCondition> assumptions, ExprPool& pool,
                            const Integrator& integrator);

// TEMPORARY: the solvers of order two and more come with the next piece of
// the ODE work; until then this names the missing solver for an order that
// has none (bindings raise NotImplementedError with it, and the driver
// refuses such an order rather than guess).
std::optional<std::string_view> missing_solver(std::size_t order);

}  // namespace vantorel::dsolve
