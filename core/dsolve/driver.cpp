// The scalar ODE driver.
#include "core/dsolve/driver.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/dsolve/constant_coeff.hpp"
#include "core/dsolve/first_order.hpp"
#include "core/dsolve/verify.hpp"

namespace vantorel::dsolve {

namespace {

bool is_parameter(const node::Symbol& s) { return s.name != "pi" && s.name != "I" && s.name != "E"; }

// Every base b of a negative power in the answer that involves a parameter
// but neither x, y nor a constant: the answer divides by b, so it holds only
// where b ≠ 0 (y' = a·y + x gives −x/a − 1/a², not x²/2 at a = 0). The
// answer's own singularities in x and the constants' excluded values are not
// conditions on the parameters.
void add_parameter_divisors(ExprId e, const ScalarOde& ode, const IdList& constants, DsolveContext& context,
                            ExprPool& pool) {
  std::unordered_set<ExprId> seen{e};
  IdList stack{e};
  auto free_of_unknowns = [&](ExprId b) {
    if (contains(b, ode.x, pool) || contains(b, ode.y, pool)) return false;
    for (ExprId c : constants)
      if (contains(b, c, pool)) return false;
    bool parameter = false;
    std::unordered_set<ExprId> inner{b};
    IdList todo{b};
    while (!todo.empty() && !parameter) {
      const ExprData& n = pool.node(todo.back());
      todo.pop_back();
      if (const auto* s = n.get_if<node::Symbol>()) parameter = is_parameter(*s);
      n.for_each_child([&](ExprId c) {
        if (inner.insert(c).second) todo.push_back(c);
      });
    }
    return parameter;
  };
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(id);
    if (const auto* p = n.get_if<node::Pow>()) {
      const auto k = literal_to_f64(p->exp, pool);
      if (k && *k < 0 && free_of_unknowns(p->base) && context.assumed_sign(p->base, pool) == AssumedSign::Unknown &&
          std::none_of(context.side_conditions.begin(), context.side_conditions.end(), [&](const SideCondition& c) {
            return c.kind == SideCondition::NonZero && multiple_of(p->base, c.expr, pool);
          }))
        context.add_nonzero(p->base);
    }
    n.for_each_child([&](ExprId c) {
      if (seen.insert(c).second) stack.push_back(c);
    });
  }
}

}  // namespace

Result<DsolveResult> dsolve(const ScalarOde& ode, std::span<const SideCondition> assumptions, ExprPool& pool,
                            const Integrator& integrator) {
  ConstantSupply supply = ConstantSupply::for_equation(ode.equation, pool);
  DsolveContext context;
  context.assumptions = assumptions;
  if (ode.order() == 0) return std::unexpected(DsolveError(dsolve_error::Unsupported{"order 0 ODE"}));
  // The first-order classes get no context: their side conditions are the
  // parameter divisors read off the answer below.
  auto solutions = [&]() -> Result<std::vector<DsolveSolution>> {
    if (ode.order() == 1) return first_order::solve(ode, supply, pool, integrator);
    // A stop parked before this call is not one of ours.
    budget::trip_slot().reset();
    if (ode.order() == 2) return constant_coeff::solve_second_order(ode, supply, context, pool, integrator);
    return constant_coeff::solve_higher_order(ode, supply, context, pool, integrator);
  }();
  if (!solutions) return std::unexpected(std::move(solutions.error()));
  for (const DsolveSolution& s : *solutions) {
    const ExprId answer = std::visit([](const auto& f) -> ExprId {
      if constexpr (requires { f.y; }) return f.y;
      else return f.relation;
    }, s.form);
    add_parameter_divisors(answer, ode, s.constants, context, pool);
    if (!s.proved) context.add_note(std::string(verify::kSampledNote));
  }
  return DsolveResult{std::move(*solutions), std::move(context.side_conditions), std::move(context.notes)};
}

}  // namespace vantorel::dsolve
