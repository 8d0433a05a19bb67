#pragma once
// Explicit first-order ODE systems d(state)/dt = rhs: the value, its checks,
// its derived symbols and display, and the lowering of a scalar equation of
// higher order to such a system.
//
// The value owns its lists; every id belongs to one pool. A derivative
// symbol is named "d{state}/dt" (the time variable's name is not used) and a
// state that is not a symbol gets "d?/dt", so such states share one symbol.
#include <cstdint>
#include <expected>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/common/error_family.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::ode {

namespace ode_error {
struct CountMismatch {};
struct NotFirstOrder {};
inline bool operator==(CountMismatch, CountMismatch) { return true; }
inline bool operator==(NotFirstOrder, NotFirstOrder) { return true; }
}  // namespace ode_error

#define VANTOREL_ERROR_TYPE OdeError
#define VANTOREL_ERROR_ROWS "core/common/errors_ode.def"
#define VANTOREL_ERROR_NS ode_error
#define VANTOREL_ERROR_FAMILY Ode
#include "core/common/error_family_type.inc"
};

using InitialCondition = std::pair<ExprId, ExprId>;  // (variable, value)

struct ODE {
  IdList state_vars;
  IdList derivatives;  // one per state, same order
  IdList rhs;          // one per state, same order
  std::vector<InitialCondition> initial_conditions;
  ExprId time_var;

  // CountMismatch when the lists differ in length; otherwise one interned
  // derivative symbol per state and no initial conditions.
  static std::expected<ODE, OdeError> make(IdList state_vars, IdList rhs, ExprId time_var, ExprPool& pool);

  // A copy with (var, value) appended to the initial conditions.
  ODE with_ic(ExprId var, ExprId value) const;
  // True when the time variable occurs in no right-hand side.
  bool is_autonomous(const ExprPool& pool) const;
  // A copy whose right-hand sides went through the default simplifier.
  ODE simplify_rhs(ExprPool& pool) const;
  // "  dx/dt = rhs" per state, then "  x(0) = value" per initial condition,
  // joined by "\n" without a trailing newline.
  std::string fmt_display(const ExprPool& pool) const;
};

// "d{name}/dt" for a Symbol named name, "d?/dt" for anything else.
std::string derivative_name(const ExprPool& pool, ExprId state);
// The real, commutative symbol of that name.
ExprId derivative_symbol(ExprPool& pool, ExprId state);

// d^order(var)/dt^order = rhs as a first-order system. Order 0 is
// NotFirstOrder; order 1 the system [var]' = [rhs]; a higher order has the
// states base, base_1, …, base_(order−1) (base: var's name, or "x" when var is
// not a symbol; var itself is the first state when it is a symbol, of any
// domain) and right-hand sides [base_1, …, base_(order−1), rhs]. The
// rhs is taken as it stands: derivatives of var in it must already use those
// names. The initial conditions given are attached in order.
std::expected<ODE, OdeError> lower_to_first_order(ExprId var, ExprId rhs, std::uint32_t order, ExprId time_var,
                                                  const std::vector<InitialCondition>& ics, ExprPool& pool);

}  // namespace vantorel::ode
