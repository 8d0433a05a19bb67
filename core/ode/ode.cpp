// ODE systems: construction, the small operations and lowering.
#include "core/ode/ode.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::ode {

// A state symbol x gives "dx/dt"; the "/dt" is fixed text, whatever the time variable is called.
// States that are not symbols all share the name "d?/dt".
std::string derivative_name(const ExprPool& pool, ExprId state) {
  if (const auto* s = pool.node(state).get_if<node::Symbol>()) return fmt::format("d{}/dt", s->name);
  return "d?/dt";
}

ExprId derivative_symbol(ExprPool& pool, ExprId state) {
  return pool.symbol(derivative_name(pool, state), Domain::Real);
}

// Pairs states with right-hand sides by position, so equal lengths are the one condition checked
// here. Initial conditions start empty and are appended afterwards.
std::expected<ODE, OdeError> ODE::make(IdList state_vars, IdList rhs, ExprId time_var, ExprPool& pool) {
  if (state_vars.size() != rhs.size()) return std::unexpected(OdeError(ode_error::CountMismatch{}));
  IdList derivatives;
  derivatives.reserve(state_vars.size());
  for (ExprId s : state_vars) derivatives.push_back(derivative_symbol(pool, s));
  return ODE{std::move(state_vars), std::move(derivatives), std::move(rhs), {}, time_var};
}

// Works on a copy and appends, so an earlier condition for the same var stays in the list beside
// the new one.
ODE ODE::with_ic(ExprId var, ExprId value) const {
  ODE out = *this;
  out.initial_conditions.emplace_back(var, value);
  return out;
}

bool ODE::is_autonomous(const ExprPool& pool) const {
  for (ExprId r : rhs)
    if (occurs_in(pool, r, time_var)) return false;
  return true;
}

// Rewrites each right-hand side in place within the copy, which keeps its position and so its
// pairing with state and derivative.
ODE ODE::simplify_rhs(ExprPool& pool) const {
  ODE out = *this;
  for (ExprId& r : out.rhs) r = rules::simplify(r, pool).value;
  return out;
}

std::string ODE::fmt_display(const ExprPool& pool) const {
  std::string out;
  // The newline goes before every line but the first, so the text has no trailing newline and an
  // empty system gives an empty string.
  auto line = [&](std::string text) {
    if (!out.empty()) out += '\n';
    out += text;
  };
  const std::size_t n = std::min(derivatives.size(), rhs.size());
  for (std::size_t i = 0; i < n; ++i)
    line(fmt::format("  {} = {}", to_text(pool, derivatives[i]), to_text(pool, rhs[i])));
  for (const auto& [var, value] : initial_conditions)
    line(fmt::format("  {}(0) = {}", to_text(pool, var), to_text(pool, value)));
  return out;
}

// Turns one equation of the given order into a chain of first-order ones. For var y and order 3
// the states are y, y_1, y_2 and the right-hand sides y_1, y_2, rhs.
std::expected<ODE, OdeError> lower_to_first_order(ExprId var, ExprId rhs, std::uint32_t order, ExprId time_var,
                                                  const std::vector<InitialCondition>& ics, ExprPool& pool) {
  if (order == 0) return std::unexpected(OdeError(ode_error::NotFirstOrder{}));
  IdList states, rhss;
  if (order == 1) {
    states = {var};
    rhss = {rhs};
  } else {
    const auto* sym = pool.node(var).get_if<node::Symbol>();
    const std::string base = sym ? sym->name : std::string("x");
    // A symbol is its own first state whatever its domain: the rhs names it,
    // and a real namesake would leave that x a free constant of the system.
    states.push_back(sym ? var : pool.symbol(base, Domain::Real));
    for (std::uint32_t k = 1; k < order; ++k) {
      // The caller's rhs must name the k-th derivative by this same spelling and the Real domain
      // to refer to this state.
      const ExprId next = pool.symbol(fmt::format("{}_{}", base, k), Domain::Real);
      states.push_back(next);
      rhss.push_back(next);
    }
    // The loop added order − 1 right-hand sides; this last one brings them level with the states,
    // as make requires.
    rhss.push_back(rhs);
  }
  auto system = ODE::make(std::move(states), std::move(rhss), time_var, pool);
  // Conditions are attached in the order given, without matching them against the states; an error
  // from make is returned unchanged.
  if (system)
    for (const auto& [v, value] : ics) system->initial_conditions.emplace_back(v, value);
  return system;
}

}  // namespace vantorel::ode
