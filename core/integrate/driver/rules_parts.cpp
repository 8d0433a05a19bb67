// The closed-form rules of the rule engine: x·exp(x), powers of inverse
// trigonometric functions by repeated integration by parts, polynomial ×
// sin/cos by tabular integration by parts, and exp × sin/cos. Rules 2 to 4
// keep a candidate only when the antiderivative check does not reject it.
#include "core/diff/diff.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::engine {

// Rules hand their finished candidate to this function as the last step. A rewrite step is
// recorded only on success, so a dropped candidate leaves the step list as it was and the caller
// may go on to another rule. Only a Failed verdict rejects; a check that could not decide lets the
// candidate through.
std::optional<ExprId> accept_candidate(const char* rule, ExprId expr, ExprId candidate, ExprId x, ExprPool& pool,
                                       std::vector<RewriteStep>& steps, std::vector<SideCondition> conditions) {
  // Parameters are sampled at a few values each (check.hpp).
  const Verdict verdict = check_antiderivative(candidate, expr, x, pool);
  // The simplifier stops early when the budget runs out, so a check that ran
  // into a stop proves nothing: the candidate is dropped and the next gate
  // of the caller reports the stop.
  if (budget_gate() || verdict == Verdict::Failed) return std::nullopt;
  steps.push_back(RewriteStep{rule, expr, candidate, std::move(conditions)});
  return candidate;
}

namespace {

ExprId neg(ExprId e, ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }


// A one-argument call named `name` whose argument is linear in x: (argument,
// coefficient of x).
std::optional<std::pair<ExprId, ExprId>> linear_call(ExprId e, std::initializer_list<std::string_view> names,
                                                     ExprId x, ExprPool& pool, std::string* which = nullptr) {
  const auto* call = pool.node(e).get_if<node::Func>();
  if (!call || call->args.size() != 1) return std::nullopt;
  if (std::find(names.begin(), names.end(), call->name) == names.end()) return std::nullopt;
  // The argument and the name are copied out first, because linear_split gets the pool by mutable
  // reference and may add nodes to it. The call pointer is not read after that point.
  const ExprId u = call->args[0];
  const std::string name = call->name;
  auto split = linear_split(u, x, pool);
  if (!split) return std::nullopt;
  if (which) *which = name;
  return std::pair{u, split->first};
}

}  // namespace

// Rule 1, "int_x_exp": exp(x)·x·(factors free of x) → exp(x)·(x − 1)·(factors).
std::optional<ExprId> rule_x_exp(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                 const Integrator&) {
  // The result comes straight from the closed form and is not passed through accept_candidate. For
  // 3·x·exp(x) it gives exp(x)·(x − 1)·3, whose derivative is 3·exp(x)·(x − 1) + 3·exp(x) =
  // 3·x·exp(x).
  const auto* product = pool.node(expr).get_if<node::Mul>();
  if (!product) return std::nullopt;
  const IdList factors = product->factors;
  std::optional<std::size_t> exp_at, x_at;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto* call = pool.node(factors[i]).get_if<node::Func>();
    // Only the first exp(x) and the first bare x are picked. A second one, as in x·x·exp(x) held
    // as three factors, stays among the remaining factors and makes the freedom test below refuse
    // the product.
    if (!exp_at && call && call->name == fn::exp && call->args.size() == 1 && call->args[0] == x) exp_at = i;
    else if (!x_at && factors[i] == x) x_at = i;
  }
  if (!exp_at || !x_at) return std::nullopt;
  IdList result{factors[*exp_at], pool.add({x, pool.integer(-1)})};
  FreeMemo memo;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    if (i == *exp_at || i == *x_at) continue;
    if (!is_free_of_var_memo(factors[i], x, pool, memo)) return std::nullopt;
    result.push_back(factors[i]);
  }
  const ExprId F = pool.mul(result);
  steps.push_back(RewriteStep{"int_x_exp", expr, F, {}});
  return F;
}

// Reads f(x) as power 1 and f(x)^n as power n for an integer n of at least 1, so atan(x)^3 yields
// atan with 3. The argument must be x itself: atan(2·x) does not match, and neither does
// atan(x)^(-1).
std::optional<std::pair<std::string, std::int64_t>> match_inverse_trig_power(ExprId e, ExprId x,
                                                                              const ExprPool& pool) {
  auto call_of_x = [&](ExprId id) -> std::optional<std::string> {
    const auto* call = pool.node(id).get_if<node::Func>();
    if (!call || call->args.size() != 1 || call->args[0] != x || !is_inverse_trig_name(call->name))
      return std::nullopt;
    return call->name;
  };
  if (auto name = call_of_x(e)) return std::pair{*name, std::int64_t{1}};
  const auto* p = pool.node(e).get_if<node::Pow>();
  if (!p) return std::nullopt;
  auto name = call_of_x(p->base);
  auto n = node_as_i64(pool, p->exp);
  if (!name || !n || *n < 1) return std::nullopt;
  return std::pair{*name, *n};
}

// Covers six functions; another name gives no derivative, and inverse_trig_parts then gives up.
// The asin and acos derivatives differ only in sign, and atanh uses the same 1 − x² without the
// root.
std::optional<ExprId> inverse_trig_derivative(std::string_view name, ExprId x, ExprPool& pool) {
  const ExprId x2 = pool.pow(x, pool.integer(2));
  const ExprId one = pool.integer(1);
  const ExprId one_minus_x2 = pool.add({one, neg(x2, pool)});
  auto inv_sqrt = [&](ExprId a) { return inverse(pool.func(fn::sqrt, {a}), pool); };
  if (name == fn::atan) return inverse(pool.add({one, x2}), pool);
  if (name == fn::asin) return inv_sqrt(one_minus_x2);
  if (name == fn::acos) return neg(inv_sqrt(one_minus_x2), pool);
  if (name == fn::atanh) return inverse(one_minus_x2, pool);
  if (name == fn::asinh) return inv_sqrt(pool.add({x2, one}));
  if (name == fn::acosh) return inv_sqrt(pool.add({x2, pool.integer(-1)}));
  return std::nullopt;
}

// Nested sums are split recursively and each single term goes to the driver. One term without an
// antiderivative fails the whole sum, since a partial result would be of no use. The driver's
// error is dropped here, so the caller learns only that there is no result.
std::optional<ExprId> integrate_termwise_by_driver(ExprId R, ExprId x, ExprPool& pool,
                                                   const Integrator& integrator) {
  if (const auto* sum = pool.node(R).get_if<node::Add>()) {
    const IdList terms = sum->terms;
    IdList parts;
    for (ExprId t : terms) {
      auto r = integrate_termwise_by_driver(t, x, pool, integrator);
      if (!r) return std::nullopt;
      parts.push_back(*r);
    }
    return pool.add(parts);
  }
  auto r = core_integrate(R, x, pool, integrator);
  if (!r) return std::nullopt;
  return r->value;
}

// Computes ∫ R·F^n as A·F^n − n·∫ A·F′·F^(n−1), where A is an antiderivative of R and F is the
// inverse function of x. Each level lowers n by one until n is 0 and only a plain integral
// remains. For atan(x), R = 1 and n = 1: A = x, the next integrand is x/(1 + x²), and the result
// is x·atan(x) minus its integral.
std::optional<ExprId> inverse_trig_parts(ExprId R, std::string_view name, std::int64_t n, ExprId x,
                                         ExprPool& pool, const Integrator& integrator) {
  if (n == 0) return integrate_termwise_by_driver(R, x, pool, integrator);
  auto dF = inverse_trig_derivative(name, x, pool);
  if (!dF) return std::nullopt;
  auto raw = integrate_termwise_by_driver(R, x, pool, integrator);
  if (!raw) return std::nullopt;
  // The same A must appear in the boundary term and in the next integrand. Its constant of
  // integration is free, but two different choices would not cancel.
  const ExprId A = rules::simplify(*raw, pool).value;
  // The product is simplified in expanded form so that a sum can reach
  // integrate_termwise_by_driver and be split there.
  const ExprId next = rules::simplify_expanded(pool.mul({A, *dF}), pool).value;
  auto J = inverse_trig_parts(next, name, n - 1, x, pool, integrator);
  if (!J) return std::nullopt;
  const ExprId F = pool.func(name, {x});
  const ExprId G = n == 1 ? F : pool.pow(F, pool.integer_i64(n));
  return pool.add({pool.mul({A, G}), pool.mul({pool.integer_i64(-n), *J})});
}

// Rule 2, "int_inverse_trig_ibp".
std::optional<ExprId> rule_inverse_trig(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                        const Integrator& integrator) {
  std::optional<std::pair<std::string, std::int64_t>> match;
  // A bare function or power has no cofactor, so R stays 1 unless the integrand is a product.
  ExprId R = pool.integer(1);
  const ExprData& n = pool.node(expr);
  if (n.is<node::Pow>() || n.is<node::Func>()) {
    match = match_inverse_trig_power(expr, x, pool);
  } else if (const auto* product = n.get_if<node::Mul>()) {
    const IdList factors = product->factors;
    IdList others;
    for (ExprId g : factors) {
      if (auto m = match_inverse_trig_power(g, x, pool)) {
        // Integration by parts here lowers the power of a single function, so a product such as
        // asin(x)·atan(x) is refused.
        if (match) return std::nullopt;
        match = std::move(m);
      } else {
        others.push_back(g);
      }
    }
    R = product_of(others, pool);
    // Catches inverse functions that the matcher did not take, for example atan(2·x) beside
    // atan(x), which would otherwise end up in R.
    if (contains_inverse_trig(R, pool)) return std::nullopt;
  }
  // The expansion never starts again inside its own nested integrals.
  if (!match || match->second > 12 || integrator.nesting().inverse_trig_parts) return std::nullopt;
  // The power is between 1 and 12 here, so inverse_trig_parts is at most 13 calls deep, counting
  // the one for power 0. The flag is set on a copy and affects only the integrals started below.
  Nesting inner = integrator.nesting();
  inner.inverse_trig_parts = true;
  auto F = inverse_trig_parts(R, match->first, match->second, x, pool, integrator.nested(inner));
  if (!F) return std::nullopt;
  return accept_candidate("int_inverse_trig_ibp", expr, *F, x, pool, steps);
}

// P must be a polynomial in x, which rule_poly_trig tests beforehand; repeated differentiation
// then reaches a term free of x and the loop ends. For x²·sin(x) the levels are x² with sin, 2·x
// with cos and 2 with sin.
std::optional<ExprId> poly_trig_parts(ExprId P, bool is_sin, ExprId u, ExprId a, ExprId x, ExprPool& pool) {
  // P, P′, P″, … until a term free of x; then the alternating sum is built
  // from the innermost term outwards (a loop, so the degree of P does not
  // set the stack depth). Each level passes the budget gate.
  const ExprId inv_a = inverse(a, pool);
  struct Level {
    ExprId P;
    bool is_sin;
  };
  std::vector<Level> levels{{P, is_sin}};
  while (!is_free_of_var_hashed(levels.back().P, x, pool)) {
    if (budget_gate()) return std::nullopt;
    auto d = diff::diff(levels.back().P, x, pool);
    if (!d) return std::nullopt;
    // Each integration by parts swaps sin and cos, so the flag flips with every derivative. The
    // derivative is simplified so that an x that cancels does not keep the loop going.
    levels.push_back({rules::simplify(d->value, pool).value, !levels.back().is_sin});
  }
  // Antiderivative of sin(u) or cos(u) with respect to x: −cos(u)/a or sin(u)/a, a being the
  // coefficient of x in u.
  auto antiderivative = [&](bool s) {
    return s ? pool.mul({pool.integer(-1), inv_a, pool.func(fn::cos, {u})}) : pool.mul({inv_a, pool.func(fn::sin, {u})});
  };
  ExprId J = pool.mul({levels.back().P, antiderivative(levels.back().is_sin)});
  // Starts at the second-last level and does nothing when there is only one. For x²·sin(x), J
  // begins as −2·cos(x), becomes 2·x·sin(x) + 2·cos(x), and ends as −x²·cos(x) + 2·x·sin(x) +
  // 2·cos(x).
  for (std::size_t i = levels.size() - 1; i-- > 0;) {
    const Level& l = levels[i];
    // The factor of the remaining integral carries the sign from integrating sin, so subtracting
    // scale·J adds J/a at a sin level and subtracts it at a cos level.
    const ExprId scale = l.is_sin ? pool.mul({pool.integer(-1), inv_a}) : inv_a;
    J = pool.add({pool.mul({l.P, antiderivative(l.is_sin)}), neg(pool.mul({scale, J}), pool)});
  }
  return J;
}

// Rule 3, "int_poly_trig_ibp".
std::optional<ExprId> rule_poly_trig(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                     const Integrator&) {
  const auto* product = pool.node(expr).get_if<node::Mul>();
  if (!product) return std::nullopt;
  const IdList factors = product->factors;
  std::optional<std::pair<ExprId, ExprId>> trig;
  std::string name;
  IdList others;
  for (ExprId g : factors) {
    std::string which;
    if (auto m = linear_call(g, {fn::sin, fn::cos}, x, pool, &which)) {
      // One sin or cos is allowed, so sin(x)·cos(x) is refused here. A power such as sin(x)^2 is
      // not a plain call; it lands in the cofactor and fails the polynomial test.
      if (trig) return std::nullopt;
      trig = m;
      name = which;
    } else {
      others.push_back(g);
    }
  }
  if (!trig) return std::nullopt;
  const ExprId P = product_of(others, pool);
  if (!is_polynomial_in(P, x, pool)) return std::nullopt;
  auto F = poly_trig_parts(P, name == fn::sin, trig->first, trig->second, x, pool);
  if (!F) return std::nullopt;
  return accept_candidate("int_poly_trig_ibp", expr, *F, x, pool, steps);
}

// Rule 4, "int_exp_trig_ibp": exp(a·x + c)·sin/cos(b·x + d)·(constants).
std::optional<ExprId> rule_exp_trig(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                    const Integrator&) {
  const auto* product = pool.node(expr).get_if<node::Mul>();
  if (!product) return std::nullopt;
  const IdList factors = product->factors;
  std::optional<std::pair<ExprId, ExprId>> e, t;
  ExprId exp_factor{}, trig_factor{};
  std::string trig_name;
  IdList others;
  FreeMemo memo;
  for (ExprId g : factors) {
    std::string which;
    if (auto m = linear_call(g, {fn::exp}, x, pool)) {
      // One exponential and one sin or cos are taken; a second of either kind ends the rule, and
      // each other factor must be free of x.
      if (e) return std::nullopt;
      e = m;
      exp_factor = g;
    } else if (auto m2 = linear_call(g, {fn::sin, fn::cos}, x, pool, &which)) {
      if (t) return std::nullopt;
      t = m2;
      trig_factor = g;
      trig_name = which;
    } else {
      if (!is_free_of_var_memo(g, x, pool, memo)) return std::nullopt;
      others.push_back(g);
    }
  }
  if (!e || !t) return std::nullopt;
  const ExprId a = e->second, b = t->second, v = t->first;
  const ExprId a2b2 = pool.add({pool.pow(a, pool.integer(2)), pool.pow(b, pool.integer(2))});
  const ExprId D = inverse(a2b2, pool);
  const ExprId sin_v = pool.func(fn::sin, {v}), cos_v = pool.func(fn::cos, {v});
  // For exp(2·x)·sin(3·x) this gives 2·sin(3·x) − 3·cos(3·x), to be multiplied by exp(2·x)/13.
  // With cos in place of sin it gives 3·sin(3·x) + 2·cos(3·x) over the same 13.
  const ExprId combination = trig_name == fn::sin
                                 ? pool.add({pool.mul({a, sin_v}), pool.mul({pool.integer(-1), b, cos_v})})
                                 : pool.add({pool.mul({b, sin_v}), pool.mul({a, cos_v})});
  IdList result{exp_factor, combination, D};
  result.insert(result.end(), others.begin(), others.end());
  (void)trig_factor;
  // a² + b² vanishes only where both do (the integrand is then constant).
  std::vector<SideCondition> conditions;
  // The condition is recorded only when neither coefficient is a rational number. A single nonzero
  // rational coefficient already keeps a² + b² positive for real parameters.
  if (!pool.as_rational(a) && !pool.as_rational(b)) conditions.push_back(SideCondition::non_zero(a2b2));
  return accept_candidate("int_exp_trig_ibp", expr, pool.mul(result), x, pool, steps, std::move(conditions));
}

}  // namespace vantorel::engine
