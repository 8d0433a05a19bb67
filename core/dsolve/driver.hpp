#pragma once
// The scalar ODE driver behind `dsolve`: builds the constants and the
// context of one call, dispatches on the order and returns the verified
// solutions with the call's side conditions and notes.
#include <span>

#include "core/dsolve/dsolve.hpp"

namespace vantorel::dsolve {

struct DsolveResult {
  std::vector<DsolveSolution> solutions;
  std::vector<SideCondition> side_conditions;
  std::vector<std::string> notes;
};

// Order 0 is Unsupported "order 0 ODE"; order 1 goes to the first-order
// classes, order 2 and more to the linear solvers of constant_coeff.hpp. An
// answer that is not proved (sampled by the gate, or holding a Float) adds
// the sampled note to the call's notes. A budget stop is parked in the budget's trip slot (the returned
// error then only carries its text).
Result<DsolveResult> dsolve(const ScalarOde& ode, std::span<const SideCondition> assumptions, ExprPool& pool,
                            const Integrator& integrator);

}  // namespace vantorel::dsolve
