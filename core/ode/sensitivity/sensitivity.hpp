#pragma once
// The auxiliary systems of parameter sensitivity for dy/dt = f(t, y, p):
// the forward system, which appends S_ij = ∂y_i/∂p_j as states with
// dS/dt = J_y·S + J_p, and the adjoint system dλ/dt = −J_yᵀ·λ started from
// an objective gradient. Both only build expressions; the integrators take
// the result like any other ODE.
#include <cstddef>
#include <expected>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/ode/ode.hpp"

namespace vantorel::sensitivity {

struct SensitivitySystem {
  // The given states, then the sensitivities parameter by parameter (states
  // inside): y_0 … y_(n−1), S_00 … S_(n−1)0, S_01 …; the given initial
  // conditions only.
  ode::ODE extended_ode;
  IdList params;
  std::vector<IdList> sensitivity_vars;  // per parameter, in state order
  std::size_t original_dim = 0;
  std::size_t n_params = 0;
};

struct AdjointSystem {
  ode::ODE ode;  // states λ, right-hand sides −(J_yᵀ·λ)_i, conditions λ_i(0) = g_i
  IdList lambda_vars;
  std::vector<ode::InitialCondition> conditions;
};

// Sensitivity symbols are named "dS_{state}_{param}". A right-hand side that
// cannot be differentiated is the Differentiation error, and so is a state
// or a parameter that is not a symbol (the Jacobian would read 0 there), or a
// parameter that is a state or the time variable: no derivative of the
// solution with respect to it is what the system would describe. So is a
// made name that is already a symbol of the system or the name made for
// another (state, parameter) pair (state a_b with c, state a with b_c): it
// would merge two different unknowns. The adjoint system refuses a state
// that is not a symbol, and a made name already in the system, in the same way.
std::expected<SensitivitySystem, ode::OdeError> sensitivity_system(const ode::ODE& ode, const IdList& params,
                                                                   ExprPool& pool);
// Adjoint symbols are named "lambda_{state}" ("y{i}" for a non-symbol). The
// gradient gives the conditions of the first min(n, len) states; entries
// beyond the states are ignored.
std::expected<AdjointSystem, ode::OdeError> adjoint_system(const ode::ODE& ode, const IdList& objective_grad,
                                                           ExprPool& pool);

}  // namespace vantorel::sensitivity
