// The conditions a parametric result needs of its parameters: where it
// divides by a parameter expression, and where it takes the logarithm or an
// even root of one, the value it states is real only on one side of zero.
#include <algorithm>

#include "core/common/function.hpp"
#include "core/integrate/driver/check.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/assumptions.hpp"

namespace vantorel::engine {

std::vector<SideCondition> parameter_nonzero_conditions(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<SideCondition> out;
  // u free of x, holding a parameter, of no known sign: the condition c(u)
  // is stated unless the sign known already settles it.
  const auto require = [&](ExprId u, bool positive) {
    if (occurs_free(pool, u, x)) return;
    IdList params;
    collect_check_parameters(u, x, pool, params);
    const assumptions::SignClass s = assumptions::known_sign(u, pool);
    if (params.empty() || s == assumptions::SignClass::Positive || (!positive && s == assumptions::SignClass::Negative))
      return;
    const SideCondition c = positive ? SideCondition::positive(u) : SideCondition::non_zero(u);
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  };
  // The factors free of x in a product c·x: each must be nonzero, or the
  // product vanishes for every x.
  const auto require_factors = [&](ExprId product) {
    if (const auto* m = pool.node(product).get_if<node::Mul>())
      for (ExprId f : m->factors) require(f, false);
  };
  kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* p = n.get_if<node::Pow>()) {
      const auto q = pool.as_rational(p->exp);
      if (q && q->sign() < 0) require(p->base, false);
      // (a·x)^-1 is undefined for every x where a = 0.
      if (q && q->sign() < 0) require_factors(p->base);
      // A root of a parameter expression is real only where it is ≥ 0.
      if (q && mpz_even_p(mpq_denref(q->get()))) require(p->base, true);
    }
    // A logarithm of one is real only where it is > 0 (log(a + 3) in
    // ∫₀¹ dx/(a·x + 3), whose pole enters [0, 1] for a ≤ −3).
    if (const auto* c = n.get_if<node::Func>(); c && c->args.size() == 1 && (c->name == fn::log || c->name == fn::sqrt))
      require(c->args[0], true);
    // Ei, Ci and Chi of a·x + b are constant, and infinite at b = 0, where
    // a = 0: Ei(a·x) is no antiderivative of exp(a·x)/x there.
    if (const auto* c = n.get_if<node::Func>();
        c && c->args.size() == 1 && (c->name == fn::Ei || c->name == fn::Ci || c->name == fn::Chi)) {
      const ExprId u = c->args[0];
      if (const auto* sum = pool.node(u).get_if<node::Add>()) {
        for (ExprId t : sum->terms)
          if (occurs_free(pool, t, x)) require_factors(t);
      } else {
        require_factors(u);
      }
    }
    if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>()) n.for_each_child(enter);
    return false;
  });
  return out;
}

void add_parameter_conditions(std::vector<RewriteStep>& steps, ExprId e, ExprId x, const ExprPool& pool) {
  if (steps.empty()) return;
  for (const SideCondition& c : parameter_nonzero_conditions(e, x, pool)) {
    const bool stated = std::any_of(steps.begin(), steps.end(), [&](const RewriteStep& s) {
      return std::find(s.side_conditions.begin(), s.side_conditions.end(), c) != s.side_conditions.end();
    });
    if (!stated) steps.back().side_conditions.push_back(c);
  }
}

}  // namespace vantorel::engine
