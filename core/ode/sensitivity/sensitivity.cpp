// Forward sensitivity and adjoint systems.
#include "core/ode/sensitivity/sensitivity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/common/panic.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/matrix/matrix.hpp"
#include "core/simplify/rules.hpp"
#include "core/vector/vector.hpp"

namespace vantorel::sensitivity {
namespace {

std::string name_or(const ExprPool& pool, ExprId id, char prefix, std::size_t index) {
  if (const auto* s = pool.node(id).get_if<node::Symbol>()) return s->name;
  return fmt::format("{}{}", prefix, index);
}

std::expected<Matrix, ode::OdeError> jacobian(const IdList& f, const IdList& vars, ExprPool& pool) {
  auto j = vector::jacobian(f, vars, pool);
  if (!j) return std::unexpected(ode::OdeError(ode::ode_error::Differentiation{std::move(j.error())}));
  return std::move(*j);
}

// The n×1 matrix of the ids. Every id is one row, so the shapes cannot
// disagree; a failure here is a broken invariant.
Matrix column(const IdList& ids) {
  std::vector<IdList> rows;
  for (ExprId id : ids) rows.push_back({id});
  auto m = Matrix::from_rows(std::move(rows));
  if (!m) panic("single-column matrix");
  return std::move(*m);
}

Matrix product(const Matrix& a, const Matrix& b, ExprPool& pool) {
  auto m = a.mul(b, pool);
  if (!m) panic("compatible shapes");
  return std::move(*m);
}

// A parameter must be a symbol of its own: the derivative with respect to
// an expression such as k + 1 or 3 is read as zero by the Jacobian, and a
// state or the time variable is not a parameter of the solution, so either
// would give a system whose solutions are not the sensitivities.
std::optional<std::string> parameter_fault(const ode::ODE& ode, ExprId p, const ExprPool& pool) {
  const auto is = [&](const IdList& list) { return std::find(list.begin(), list.end(), p) != list.end(); };
  if (!pool.node(p).get_if<node::Symbol>())
    return fmt::format("cannot differentiate with respect to {}: a parameter must be a symbol", to_text(pool, p));
  if (is(ode.state_vars))
    return fmt::format("cannot differentiate with respect to {}: it is a state variable, not a parameter",
                       to_text(pool, p));
  if (p == ode.time_var)
    return fmt::format("cannot differentiate with respect to {}: it is the time variable, not a parameter",
                       to_text(pool, p));
  return std::nullopt;
}

// The Jacobian with respect to a state that is not a symbol (x + 1) reads 0,
// so neither system could be built from it.
std::optional<std::string> state_fault(const ode::ODE& ode, const ExprPool& pool) {
  for (ExprId s : ode.state_vars)
    if (!pool.node(s).get_if<node::Symbol>())
      return fmt::format("cannot differentiate with respect to the state {}: a state must be a symbol",
                         to_text(pool, s));
  return std::nullopt;
}

// The made symbols are named from the states and parameters, so a name can
// come out equal to a symbol the system already has (a state named dS_x_k)
// or to the name made for another pair (state a_b with parameter c, state a
// with parameter b_c). Either would merge two unknowns that differ, and the
// system built would describe neither: such a name is refused. `owner_` holds,
// per made symbol, the (state, parameter) it stands for.
class NameGuard {
 public:
  // The symbols that already mean something: the states, the time, the
  // parameters and every symbol of a right-hand side, collected once.
  NameGuard(const ode::ODE& ode, const IdList& params, const ExprPool& pool) : pool_(pool) {
    taken_.insert(ode.time_var);
    taken_.insert(ode.state_vars.begin(), ode.state_vars.end());
    taken_.insert(params.begin(), params.end());
    for (ExprId f : ode.rhs)
      kernel::walk_dag(pool, f, [&](ExprId id, const ExprData& n, auto enter) {
        if (n.get_if<node::Symbol>()) taken_.insert(id);
        n.for_each_child(enter);
        return false;
      });
  }

  // `param` is none for an adjoint symbol, which belongs to a state alone.
  std::optional<std::string> clash(ExprId made, ExprId state, std::optional<ExprId> param, const char* what) {
    const auto [it, fresh] = owner_.try_emplace(made, state, param);
    if (!fresh && it->second != std::pair{state, param})
      return fmt::format("the {} {} of {} is also the name made for {}; rename a state or a parameter", what,
                         to_text(pool_, made), pair_text(state, param),
                         pair_text(it->second.first, it->second.second));
    if (fresh && taken_.contains(made))
      return fmt::format("the {} {} of {} is already a symbol of the system; rename that symbol", what,
                         to_text(pool_, made), pair_text(state, param));
    return std::nullopt;
  }

 private:
  std::string pair_text(ExprId state, std::optional<ExprId> param) const {
    if (!param) return to_text(pool_, state);
    return fmt::format("{} with respect to {}", to_text(pool_, state), to_text(pool_, *param));
  }

  const ExprPool& pool_;
  std::unordered_set<ExprId> taken_;
  std::unordered_map<ExprId, std::pair<ExprId, std::optional<ExprId>>> owner_;
};

}  // namespace

std::expected<SensitivitySystem, ode::OdeError> sensitivity_system(const ode::ODE& ode, const IdList& params,
                                                                   ExprPool& pool) {
  if (auto fault = state_fault(ode, pool))
    return std::unexpected(ode::OdeError(ode::ode_error::Differentiation{std::move(*fault)}));
  for (ExprId p : params)
    if (auto fault = parameter_fault(ode, p, pool))
      return std::unexpected(ode::OdeError(ode::ode_error::Differentiation{std::move(*fault)}));
  const std::size_t n = ode.state_vars.size();
  auto jy = jacobian(ode.rhs, ode.state_vars, pool);
  if (!jy) return std::unexpected(jy.error());
  auto jp = jacobian(ode.rhs, params, pool);
  if (!jp) return std::unexpected(jp.error());
  SensitivitySystem out{ode, params, {}, n, params.size()};
  ode::ODE& ext = out.extended_ode;
  NameGuard guard(ode, params, pool);
  for (std::size_t j = 0; j < params.size(); ++j) {
    IdList vars;
    for (std::size_t i = 0; i < n; ++i) {
      vars.push_back(pool.symbol(fmt::format("dS_{}_{}", name_or(pool, ode.state_vars[i], 'y', i),
                                             name_or(pool, params[j], 'p', j)),
                                 Domain::Real));
      if (auto fault = guard.clash(vars.back(), ode.state_vars[i], params[j], "sensitivity"))
        return std::unexpected(ode::OdeError(ode::ode_error::Differentiation{std::move(*fault)}));
    }
    if (n > 0) {
      const Matrix p = product(*jy, column(vars), pool);
      const IdList c = jp->column_entries(j, 0, n);
      for (std::size_t i = 0; i < n; ++i) {
        ext.state_vars.push_back(vars[i]);
        ext.derivatives.push_back(ode::derivative_symbol(pool, vars[i]));
        ext.rhs.push_back(rules::simplify(pool.add({p.at(i, 0), c[i]}), pool).value);
      }
    }
    out.sensitivity_vars.push_back(std::move(vars));
  }
  return out;
}

std::expected<AdjointSystem, ode::OdeError> adjoint_system(const ode::ODE& ode, const IdList& objective_grad,
                                                           ExprPool& pool) {
  if (auto fault = state_fault(ode, pool))
    return std::unexpected(ode::OdeError(ode::ode_error::Differentiation{std::move(*fault)}));
  const std::size_t n = ode.state_vars.size();
  auto j = jacobian(ode.rhs, ode.state_vars, pool);
  if (!j) return std::unexpected(j.error());
  AdjointSystem out;
  const IdList no_params;
  NameGuard guard(ode, no_params, pool);
  for (std::size_t i = 0; i < n; ++i) {
    out.lambda_vars.push_back(
        pool.symbol(fmt::format("lambda_{}", name_or(pool, ode.state_vars[i], 'y', i)), Domain::Real));
    if (auto fault = guard.clash(out.lambda_vars.back(), ode.state_vars[i], std::nullopt, "adjoint symbol"))
      return std::unexpected(ode::OdeError(ode::ode_error::Differentiation{std::move(*fault)}));
  }
  IdList rhs;
  if (n > 0) {
    const Matrix q = product(j->transpose(), column(out.lambda_vars), pool);
    for (std::size_t i = 0; i < n; ++i) rhs.push_back(rules::simplify(pool.mul({pool.integer(-1), q.at(i, 0)}), pool).value);
  }
  for (std::size_t i = 0; i < std::min(n, objective_grad.size()); ++i)
    out.conditions.emplace_back(out.lambda_vars[i], objective_grad[i]);
  auto made = ode::ODE::make(out.lambda_vars, std::move(rhs), ode.time_var, pool);
  if (!made) return std::unexpected(made.error());
  out.ode = std::move(*made);
  out.ode.initial_conditions = out.conditions;
  return out;
}

}  // namespace vantorel::sensitivity
