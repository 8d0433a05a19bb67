// The table-rule engine: the closed-form rules first (rules_parts.cpp), then
// the rules chosen by the node's kind. Results are built with the pool's
// plain constructors; the caller simplifies them.
#include <fmt/format.h>

#include "core/diff/diff.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::engine {

namespace {

using RuleResult = std::expected<ExprId, IntegrateError>;

RuleResult decline(std::string message) { return std::unexpected(IntegrateError::not_implemented(std::move(message))); }

RuleResult decline_power() { return decline("∫ (expr)^(exp) where base or exp is non-trivial"); }

ExprId record(std::vector<RewriteStep>& steps, const char* rule, ExprId before, ExprId after) {
  steps.push_back(RewriteStep{rule, before, after, {}});
  return after;
}

ExprId inverse(ExprId e, ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }

RuleResult integrate_sum(ExprId expr, const IdList& terms, ExprId x, ExprPool& pool,
                         std::vector<RewriteStep>& steps, const Integrator& integrator) {
  IdList parts;
  parts.reserve(terms.size());
  for (ExprId t : terms) {
    auto r = integrate_by_rules(t, x, pool, steps, integrator);
    if (!r) return r;
    parts.push_back(*r);
  }
  return record(steps, "int_sum_rule", expr, pool.add(parts));
}

RuleResult integrate_product(ExprId expr, const IdList& factors, ExprId x, ExprPool& pool,
                             std::vector<RewriteStep>& steps, const Integrator& integrator) {
  auto [free, dependent] = split_free_factors(factors, x, pool);
  if (dependent.empty()) return record(steps, "int_constant_rule", expr, pool.mul({expr, x}));
  const ExprId g = dependent.size() == 1 ? dependent[0] : pool.mul(dependent);
  if (g == expr)
    return decline(fmt::format("∫ {} — irreducible product of var-dependent factors", ExprDisplay{pool, expr}));
  auto r = integrate_by_rules(g, x, pool, steps, integrator);
  if (!r || free.empty()) return r;
  const ExprId c = free.size() == 1 ? free[0] : pool.mul(free);
  return record(steps, "int_constant_multiple_rule", expr, pool.mul({c, *r}));
}

ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// 1/(A·x² + B·x + C) with coefficients that hold parameters (numeric ones
// are the rational tier's): the form depends on the sign of 4AC − B², which
// the sign prover must decide (structure, domains, the ambient assumptions);
// an unknown sign is a decline that names it. Nothing when the base is not
// such a quadratic.
// True when e ≥ 0 for every real value of its symbols by its shape: an even
// power of a real expression, a positive number, and sums and products of
// such (a² + b², 3·a⁴).
bool has_complex_symbol(ExprId e, const ExprPool& pool) {
  return kernel::walk_dag(pool, e, [](ExprId, const ExprData& n, auto enter) {
    if (const auto* s = n.get_if<node::Symbol>()) return s->domain == Domain::Complex;
    n.for_each_child(enter);
    return false;
  });
}

bool nonnegative_by_shape(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto q = pool.as_rational(e)) return q->sign() >= 0;
  if (const auto* s = n.get_if<node::Symbol>()) return s->domain == Domain::Positive || s->domain == Domain::NonNegative;
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto k = node_as_i64(pool, p->exp);
    const bool real = !has_complex_symbol(p->base, pool);
    return (k && *k % 2 == 0 && real) || (nonnegative_by_shape(p->base, pool) && pool.as_rational(p->exp));
  }
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    for (ExprId c : pool.arith_children(e))
      if (!nonnegative_by_shape(c, pool)) return false;
    return true;
  }
  return false;
}

// e > 0 by its shape: a positive number, a product of such, or a sum of
// nonnegative terms one of which is such (1 + 3·a⁴).
bool positive_by_shape(ExprId e, const ExprPool& pool) {
  if (const auto q = pool.as_rational(e)) return q->sign() > 0;
  const IdList parts = pool.arith_children(e);
  if (pool.kind(e) == ExprKind::Mul)
    return std::all_of(parts.begin(), parts.end(), [&](ExprId c) { return positive_by_shape(c, pool); });
  if (pool.kind(e) == ExprKind::Add)
    return nonnegative_by_shape(e, pool) &&
           std::any_of(parts.begin(), parts.end(), [&](ExprId c) { return positive_by_shape(c, pool); });
  return false;
}

std::optional<RuleResult> parametric_inverse_quadratic(ExprId expr, ExprId base, ExprId x, ExprPool& pool,
                                                       std::vector<RewriteStep>& steps) {
  if (!is_polynomial_in(base, x, pool)) return std::nullopt;
  auto d1 = diff::diff(base, x, pool);
  if (!d1) return std::nullopt;
  auto d2 = diff::diff(d1->value, x, pool);
  if (!d2) return std::nullopt;
  const ExprId two_a = simp(d2->value, pool);
  if (!is_free_of_var_hashed(two_a, x, pool)) return std::nullopt;
  const SubstMap at_zero{{x, pool.integer(0)}};
  const ExprId A = simp(pool.mul({two_a, pool.rational(1, 2)}), pool);
  const ExprId B = simp(pool.subs(d1->value, at_zero), pool);
  const ExprId C = simp(pool.subs(base, at_zero), pool);
  const auto is_number = [&](ExprId e) {
    const ExprKind k = pool.kind(e);
    return k == ExprKind::Integer || k == ExprKind::Rational;
  };
  if (is_number(A) && is_number(B) && is_number(C)) return std::nullopt;
  // A must be provably nonzero and the base exactly A·x² + B·x + C.
  const assumptions::SignClass sa = assumptions::known_sign(A, pool);
  if (sa != assumptions::SignClass::Positive && sa != assumptions::SignClass::Negative) return std::nullopt;
  const ExprId rebuilt = pool.add({pool.mul({A, pool.pow(x, pool.integer(2))}), pool.mul({B, x}), C});
  if (simp(pool.add({base, pool.mul({pool.integer(-1), rebuilt})}), pool) != pool.integer(0)) return std::nullopt;
  const ExprId D = simp(pool.add({pool.mul({pool.integer(4), A, C}), pool.mul({pool.integer(-1), B, B})}), pool);
  // A·((x + h)² + d) with h = B/(2A) and d = D/(4A²), of the sign of D.
  const ExprId h = simp(pool.mul({B, inverse(pool.mul({pool.integer(2), A}), pool)}), pool);
  const ExprId d = simp(pool.mul({D, inverse(pool.mul({pool.integer(4), A, A}), pool)}), pool);
  const ExprId t = pool.add({x, h});
  assumptions::SignClass sign = assumptions::known_sign(D, pool);
  // D ≥ 0 by its shape (a² for x² + a²): the arctangent holds wherever it is
  // defined, that is for D ≠ 0, and says so.
  bool open_zero = false;
  if (sign == assumptions::SignClass::Unknown && nonnegative_by_shape(D, pool)) {
    open_zero = !positive_by_shape(D, pool);
    sign = assumptions::SignClass::Positive;
  }
  switch (sign) {
    case assumptions::SignClass::Positive: {
      const ExprId s = pool.func(fn::sqrt, {d});
      const ExprId F =
          pool.mul({inverse(pool.mul({A, s}), pool), pool.func(fn::atan, {pool.mul({t, inverse(s, pool)})})});
      steps.push_back(RewriteStep{"int_inverse_quadratic_atan", expr, F,
                                  open_zero ? std::vector<SideCondition>{SideCondition::non_zero(d)}
                                            : std::vector<SideCondition>{}});
      return F;
    }
    case assumptions::SignClass::Negative: {
      const ExprId s = pool.func(fn::sqrt, {pool.mul({pool.integer(-1), d})});
      const ExprId logs = pool.add({pool.func(fn::log, {pool.add({t, pool.mul({pool.integer(-1), s})})}),
                                    pool.mul({pool.integer(-1), pool.func(fn::log, {pool.add({t, s})})})});
      return record(steps, "int_inverse_quadratic_log", expr,
                    pool.mul({inverse(pool.mul({pool.integer(2), A, s}), pool), logs}));
    }
    case assumptions::SignClass::Zero:
      return record(steps, "int_inverse_quadratic_square", expr,
                    pool.mul({pool.integer(-1), inverse(pool.mul({A, t}), pool)}));
    default: break;
  }
  return decline(fmt::format(
      "∫ 1/({}) — the antiderivative is an arctangent, a logarithm or a reciprocal as {} is positive, negative or "
      "zero, and its sign is not known; state it as an assumption",
      ExprDisplay{pool, base}, ExprDisplay{pool, d}));
}

RuleResult integrate_power(ExprId expr, ExprId base, ExprId exp, ExprId x, ExprPool& pool,
                           std::vector<RewriteStep>& steps) {
  // A constant power with a non-integer exponent (sqrt(2) as 2^(1/2)) is
  // still a constant.
  if (is_free_of_var_hashed(expr, x, pool)) return record(steps, "int_constant_rule", expr, pool.mul({expr, x}));
  auto n = node_as_i64(pool, exp);
  if (!n) return decline_power();
  if (base == x) {
    if (*n == -1) return record(steps, "log_rule", expr, pool.func(fn::log, {x}));
    if (*n == INT64_MAX) return decline_power();  // n + 1 does not fit
    const ExprId k = pool.integer_i64(*n + 1);
    return record(steps, "int_power_rule", expr, pool.mul({pool.pow(x, k), inverse(k, pool)}));
  }
  if (*n == -1) {
    if (auto split = linear_split(base, x, pool))
      return record(steps, "int_linear_inv", expr,
                    pool.mul({inverse(split->first, pool), pool.func(fn::log, {base})}));
    if (auto r = parametric_inverse_quadratic(expr, base, x, pool, steps)) return *r;
  }
  return decline_power();
}

RuleResult integrate_call(ExprId expr, const std::string& name, ExprId arg, ExprId x, ExprPool& pool,
                          std::vector<RewriteStep>& steps) {
  if (arg == x) {
    if (name == fn::sin)
      return record(steps, "int_sin", expr, pool.mul({pool.integer(-1), pool.func(fn::cos, {x})}));
    if (name == fn::cos) return record(steps, "int_cos", expr, pool.func(fn::sin, {x}));
    if (name == fn::exp) return record(steps, "int_exp", expr, expr);
    if (name == fn::sinh) return record(steps, "int_sinh", expr, pool.func(fn::cosh, {x}));
    if (name == fn::cosh) return record(steps, "int_cosh", expr, pool.func(fn::sinh, {x}));
    if (name == fn::log)
      return record(steps, "int_log", expr,
                    pool.add({pool.mul({x, expr}), pool.mul({pool.integer(-1), x})}));
    if (name == fn::sqrt) return decline("∫ sqrt(x) — not in the supported Risch subset");
    return decline(fmt::format("∫ {}(x)", name));
  }
  if (is_free_of_var_hashed(arg, x, pool)) return record(steps, "int_constant_rule", expr, pool.mul({expr, x}));
  if (name == fn::exp) {
    if (auto split = linear_split(arg, x, pool))
      return record(steps, "int_exp_linear", expr, pool.mul({inverse(split->first, pool), expr}));
  }
  // sinh and cosh of a linear argument a·x + b: cosh/a and sinh/a.
  if (name == fn::sinh || name == fn::cosh) {
    if (auto split = linear_split(arg, x, pool))
      return record(steps, "int_hyperbolic_linear", expr,
                    pool.mul({inverse(split->first, pool), pool.func(name == fn::sinh ? fn::cosh : fn::sinh, {arg})}));
  }
  return decline(fmt::format("∫ {}(non-trivial arg) — no rule-engine chain rule; later tiers declined too", name));
}

RuleResult integrate_by_kind(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                             const Integrator& integrator) {
  NodeView v = node_view(pool, expr, x);
  switch (v.kind) {
    case NodeView::Kind::Var:
      return record(steps, "int_power_rule", expr,
                    pool.mul({pool.pow(x, pool.integer(2)), inverse(pool.integer(2), pool)}));
    case NodeView::Kind::Const: return record(steps, "int_constant_rule", expr, pool.mul({expr, x}));
    case NodeView::Kind::Add: return integrate_sum(expr, v.children, x, pool, steps, integrator);
    case NodeView::Kind::Mul: return integrate_product(expr, v.children, x, pool, steps, integrator);
    case NodeView::Kind::Pow: return integrate_power(expr, v.base, v.exp, x, pool, steps);
    case NodeView::Kind::Func: return integrate_call(expr, v.name, v.arg, x, pool, steps);
    case NodeView::Kind::Other: break;
  }
  return decline("unsupported expression node");
}

}  // namespace

NodeView node_view(const ExprPool& pool, ExprId id, ExprId x) {
  NodeView v;
  if (id == x) {
    v.kind = NodeView::Kind::Var;
    return v;
  }
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case ExprKind::Integer:
    case ExprKind::Rational:
    case ExprKind::Float:
    case ExprKind::Symbol: v.kind = NodeView::Kind::Const; break;
    case ExprKind::Add:
      v.kind = NodeView::Kind::Add;
      v.children = n.as<node::Add>().terms;
      break;
    case ExprKind::Mul:
      v.kind = NodeView::Kind::Mul;
      v.children = n.as<node::Mul>().factors;
      break;
    case ExprKind::Pow:
      v.kind = NodeView::Kind::Pow;
      v.base = n.as<node::Pow>().base;
      v.exp = n.as<node::Pow>().exp;
      break;
    case ExprKind::Func:
      if (n.as<node::Func>().args.size() == 1) {
        v.kind = NodeView::Kind::Func;
        v.name = n.as<node::Func>().name;
        v.arg = n.as<node::Func>().args[0];
      }
      break;
    default: break;
  }
  return v;
}

std::expected<ExprId, IntegrateError> integrate_by_rules(ExprId expr, ExprId x, ExprPool& pool,
                                                         std::vector<RewriteStep>& steps,
                                                         const Integrator& integrator) {
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  // The closed-form rules, in their order.
  static constexpr ClosedFormRule kClosedForms[] = {rule_x_exp,    rule_inverse_trig, rule_poly_trig,
                                                    rule_exp_trig, trig_rules,        reciprocal_trig_power_rule};
  for (ClosedFormRule rule : kClosedForms)
    if (auto r = rule(expr, x, pool, steps, integrator)) return *r;
  // The Weierstrass substitution integrates again, so a budget stop can come
  // out of it.
  auto w = weierstrass_rule(expr, x, pool, steps, integrator);
  if (!w) return std::unexpected(std::move(w.error()));
  if (*w) return **w;
  return integrate_by_kind(expr, x, pool, steps, integrator);
}

}  // namespace vantorel::engine
