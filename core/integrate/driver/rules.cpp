// The table-rule engine: the closed-form rules first (rules_parts.cpp), then
// the rules chosen by the node's kind. Results are built with the pool's
// plain constructors; the caller simplifies them.
#include <fmt/format.h>

#include "core/diff/diff.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/kernel/display.hpp"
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

std::optional<RuleResult> parametric_partial_fractions(ExprId expr, ExprId x, ExprPool& pool,
                                                       std::vector<RewriteStep>& steps);
ExprId simp(ExprId e, ExprPool& pool);

// b^k1 · b^k2 ⋯ (b itself for k = 1) as b^(k1 + k2 + ⋯) when some exponent
// is not a number (x^(n+1)·x^(−1), which the simplifier keeps apart).
std::optional<ExprId> one_power(const IdList& factors, ExprPool& pool) {
  std::optional<ExprId> base;
  IdList exponents;
  bool symbolic = false;
  for (ExprId f : factors) {
    const auto* p = pool.node(f).get_if<node::Pow>();
    const ExprId b = p ? p->base : f;
    if (base && *base != b) return std::nullopt;
    base = b;
    exponents.push_back(p ? p->exp : pool.integer(1));
    symbolic = symbolic || (p && !pool.as_rational(p->exp));
  }
  if (!base || factors.size() < 2 || !symbolic) return std::nullopt;
  return pool.pow(*base, simp(pool.add(std::move(exponents)), pool));
}

RuleResult integrate_product(ExprId expr, const IdList& factors, ExprId x, ExprPool& pool,
                             std::vector<RewriteStep>& steps, const Integrator& integrator) {
  auto [free, dependent] = split_free_factors(factors, x, pool);
  if (dependent.empty()) return record(steps, "int_constant_rule", expr, pool.mul({expr, x}));
  const ExprId g = dependent.size() == 1 ? dependent[0] : pool.mul(dependent);
  if (g == expr) {
    if (auto r = parametric_partial_fractions(expr, x, pool, steps)) return *r;
    if (auto merged = one_power(dependent, pool)) {
      auto r = integrate_by_rules(*merged, x, pool, steps, integrator);
      if (!r || free.empty()) return r;
      return record(steps, "int_constant_multiple_rule", expr, pool.mul({pool.mul(free), *r}));
    }
    return decline(fmt::format("∫ {} — irreducible product of var-dependent factors", ExprDisplay{pool, expr}));
  }
  auto r = integrate_by_rules(g, x, pool, steps, integrator);
  if (!r || free.empty()) return r;
  const ExprId c = free.size() == 1 ? free[0] : pool.mul(free);
  return record(steps, "int_constant_multiple_rule", expr, pool.mul({c, *r}));
}

ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// A real polynomial expression in real symbols.
bool real_polynomial(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.is<node::Integer>() || n.is<node::Rational>()) return true;
  if (const auto* s = n.get_if<node::Symbol>()) return s->domain != Domain::Complex && !pool.is_imaginary_unit(e);
  if (const auto* p = n.get_if<node::Pow>()) {
    auto k = node_as_i64(pool, p->exp);
    return k && *k >= 0 && real_polynomial(p->base, pool);
  }
  if (!n.is<node::Add>() && !n.is<node::Mul>()) return false;
  for (ExprId c : pool.arith_children(e))
    if (!real_polynomial(c, pool)) return false;
  return true;
}

// +1 when e ≥ 0 on every real value of its symbols, by its form (squares,
// positive numbers and known signs, products and sums of those), −1 when
// −e is such, 0 when neither is seen.
int semidefinite(ExprId e, const ExprPool& pool) {
  const assumptions::SignClass known = assumptions::known_sign(e, pool);
  if (known == assumptions::SignClass::Positive || known == assumptions::SignClass::Zero) return 1;
  if (known == assumptions::SignClass::Negative) return -1;
  const ExprData& n = pool.node(e);
  if (const auto* p = n.get_if<node::Pow>()) {
    auto k = node_as_i64(pool, p->exp);
    if (k && *k > 0 && *k % 2 == 0 && real_polynomial(p->base, pool)) return 1;
    if (k && *k > 0 && *k % 2 == 1) return semidefinite(p->base, pool);
    return 0;
  }
  const bool sum = n.is<node::Add>();
  if (!sum && !n.is<node::Mul>()) return 0;
  int sign = 1;
  bool first = true;
  for (ExprId c : pool.arith_children(e)) {
    const int s = semidefinite(c, pool);
    if (s == 0) return 0;
    if (!sum) sign *= s;
    else if (first) sign = s;
    else if (s != sign) return 0;
    first = false;
  }
  return sign;
}

// e written with a negative leading sign: a negative number, a product with a
// negative numeric factor, or a sum of such terms.
bool looks_negative(ExprId e, const ExprPool& pool) {
  if (auto q = pool.as_rational(e)) return q->sign() < 0;
  const ExprData& n = pool.node(e);
  if (n.is<node::Mul>()) {
    for (ExprId c : pool.arith_children(e))
      if (auto q = pool.as_rational(c)) return q->sign() < 0;
    return false;
  }
  if (!n.is<node::Add>()) return false;
  for (ExprId c : pool.arith_children(e))
    if (!looks_negative(c, pool)) return false;
  return true;
}

// The sign of e, or the sign it has wherever it is not 0 with the
// condition e ≠ 0 added to `conditions`; Unknown when neither is known.
assumptions::SignClass sign_where_nonzero(ExprId e, const ExprPool& pool, std::vector<SideCondition>& conditions) {
  const assumptions::SignClass known = assumptions::known_sign(e, pool);
  if (known != assumptions::SignClass::Unknown) return known;
  const int s = semidefinite(e, pool);
  if (s == 0) return known;
  conditions.push_back(SideCondition::non_zero(e));
  return s > 0 ? assumptions::SignClass::Positive : assumptions::SignClass::Negative;
}

// 1/(A·x² + B·x + C) with coefficients that hold parameters (numeric ones
// are the rational tier's): the form depends on the sign of 4AC − B², which
// the sign prover decides where it can (structure, domains, the ambient
// assumptions, a sign taken from an assumption being stated as a condition).
// Where it cannot, the answer is the form of one sign with that sign as its
// stated condition: the driver's results hold one formula, so a split over
// the sign is given as the condition of the form returned. Nothing when the
// base is not such a quadratic.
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
  // A must be nonzero (proved, or a condition of the answer) and the base
  // exactly A·x² + B·x + C. With D = 0 the answer is a reciprocal, so a D
  // of one sign wherever it is not zero answers under D ≠ 0.
  // The monic form t² + d below needs only A ≠ 0, whatever its sign.
  std::vector<SideCondition> conditions;
  const assumptions::SignClass sa = sign_where_nonzero(A, pool, conditions);
  if (sa == assumptions::SignClass::Zero) return std::nullopt;
  if (sa == assumptions::SignClass::Unknown) conditions.push_back(SideCondition::non_zero(A));
  const ExprId rebuilt = pool.add({pool.mul({A, pool.pow(x, pool.integer(2))}), pool.mul({B, x}), C});
  if (simp(pool.add({base, pool.mul({pool.integer(-1), rebuilt})}), pool) != pool.integer(0)) return std::nullopt;
  // Expanded, so that 4(a² + b²) − 4a² shows its sign as 4b².
  SimplifyConfig expanding;
  expanding.expand = true;
  const auto expanded = [&](ExprId e) {
    return rules::simplify_with_rules(e, pool, rules::default_rules(expanding), expanding).value;
  };
  const ExprId D = expanded(pool.add({pool.mul({pool.integer(4), A, C}), pool.mul({pool.integer(-1), B, B})}));
  // A·((x + h)² + d) with h = B/(2A) and d = D/(4A²), of the sign of D.
  const ExprId h = simp(pool.mul({B, inverse(pool.mul({pool.integer(2), A}), pool)}), pool);
  const ExprId d = expanded(pool.mul({D, inverse(pool.mul({pool.integer(4), A, A}), pool)}));
  const auto stated_sign = [&](bool negative) {
    conditions.push_back(SideCondition::positive(negative ? expanded(pool.mul({pool.integer(-1), d})) : d));
  };
  const ExprId t = pool.add({x, h});
  const auto conditional = [&](const char* rule, ExprId F) {
    steps.push_back(RewriteStep{rule, expr, F, conditions});
    return F;
  };
  assumptions::SignClass sd = sign_where_nonzero(D, pool, conditions);
  if (sd == assumptions::SignClass::Unknown) {
    // Neither sign is known: the answer is the form of the sign d appears
    // to have (−a reads as negative), under that sign as its condition.
    sd = looks_negative(d, pool) ? assumptions::SignClass::Negative : assumptions::SignClass::Positive;
    stated_sign(sd == assumptions::SignClass::Negative);
  } else if (assumptions::ambient_depth() > 0 && sd != assumptions::SignClass::Zero) {
    // The sign may rest on an assumption in scope: the answer says so.
    stated_sign(sd == assumptions::SignClass::Negative);
  }
  switch (sd) {
    case assumptions::SignClass::Positive: {
      const ExprId s = pool.func(fn::sqrt, {d});
      return conditional("int_inverse_quadratic_atan",
                    pool.mul({inverse(pool.mul({A, s}), pool), pool.func(fn::atan, {pool.mul({t, inverse(s, pool)})})}));
    }
    case assumptions::SignClass::Negative: {
      const ExprId s = pool.func(fn::sqrt, {pool.mul({pool.integer(-1), d})});
      const ExprId logs = pool.add({pool.func(fn::log, {pool.add({t, pool.mul({pool.integer(-1), s})})}),
                                    pool.mul({pool.integer(-1), pool.func(fn::log, {pool.add({t, s})})})});
      return conditional("int_inverse_quadratic_log",
                    pool.mul({inverse(pool.mul({pool.integer(2), A, s}), pool), logs}));
    }
    case assumptions::SignClass::Zero:
      return conditional("int_inverse_quadratic_square",
                    pool.mul({pool.integer(-1), inverse(pool.mul({A, t}), pool)}));
    default: break;
  }
  return std::nullopt;
}

// P(x)/∏(c_i·x + d_i) over linear factors with parameters, deg P below
// their number: the partial fractions Σ P(r_i)·w_i/(c_i·x + d_i) with
// r_i = −d_i/c_i and w_i = ∏_{j≠i} c_i/(c_i·d_j − c_j·d_i),
// integrated to Σ w_i·log(c_i·x + d_i)/c_i under c_i ≠ 0 and distinct
// roots (c_i·d_j − c_j·d_i ≠ 0) where these are not known. Numeric
// factors are the rational tier's; repeated ones are not handled here.
std::optional<RuleResult> parametric_linear_product(ExprId expr, ExprId numerator, const IdList& bases, ExprId x,
                                                    ExprPool& pool, std::vector<RewriteStep>& steps) {
  if (bases.size() < 2 || bases.size() > 6 || is_free_of_var_hashed(expr, x, pool)) return std::nullopt;
  std::vector<std::pair<ExprId, ExprId>> cd;
  bool numeric = true;
  for (ExprId b : bases) {
    auto split = linear_split(b, x, pool);
    if (!split) return std::nullopt;
    cd.emplace_back(simp(split->first, pool), simp(split->second, pool));
    numeric = numeric && pool.as_rational(cd.back().first) && pool.as_rational(cd.back().second);
  }
  if (numeric) return std::nullopt;
  std::vector<SideCondition> conditions;
  const auto require_nonzero = [&](ExprId e) {
    const assumptions::SignClass sign = assumptions::known_sign(e, pool);
    if (sign == assumptions::SignClass::Zero) return false;
    if (sign == assumptions::SignClass::Unknown) conditions.push_back(SideCondition::non_zero(e));
    return true;
  };
  IdList terms;
  for (std::size_t i = 0; i < cd.size(); ++i) {
    if (!require_nonzero(cd[i].first)) return std::nullopt;
    IdList w{inverse(cd[i].first, pool)};
    for (std::size_t j = 0; j < cd.size(); ++j) {
      if (j == i) continue;
      const ExprId r = simp(pool.add({pool.mul({cd[i].first, cd[j].second}),
                                      pool.mul({pool.integer(-1), cd[j].first, cd[i].second})}),
                            pool);
      if (j > i && !require_nonzero(r)) return std::nullopt;
      w.push_back(cd[i].first);
      w.push_back(inverse(r, pool));
    }
    // The numerator at the root −d_i/c_i.
    const ExprId root = pool.mul({pool.integer(-1), cd[i].second, inverse(cd[i].first, pool)});
    w.push_back(pool.subs(numerator, SubstMap{{x, root}}));
    w.push_back(pool.func(fn::log, {bases[i]}));
    terms.push_back(pool.mul(std::move(w)));
  }
  const ExprId F = pool.add(std::move(terms));
  steps.push_back(RewriteStep{"int_partial_fractions_linear", expr, F, std::move(conditions)});
  return F;
}

// The degree of x^k or of a linear factor; none for another factor.
std::optional<std::int64_t> factor_degree(ExprId g, ExprId x, ExprPool& pool) {
  if (const auto* p = pool.node(g).get_if<node::Pow>(); p && p->base == x) {
    auto k = node_as_i64(pool, p->exp);
    if (k && *k > 0 && *k < 8) return *k;
    return std::nullopt;
  }
  if (linear_split(g, x, pool)) return 1;
  return std::nullopt;
}

struct ReciprocalBases {
  ExprId constant, numerator;
  IdList bases;
};

// f = c·P(x)·∏ b_i^(−1) (a reciprocal of a product, or a product of
// reciprocals) with P a product of powers of x and linear factors of degree
// below the number of b_i; none for another shape.
std::optional<ReciprocalBases> reciprocal_bases(ExprId f, ExprId x, ExprPool& pool) {
  IdList factors;
  if (const auto* m = pool.node(f).get_if<node::Mul>()) factors = m->factors;
  else factors = {f};
  IdList constant{pool.integer(1)}, bases, numerator{pool.integer(1)};
  std::int64_t degree = 0;
  for (ExprId g : factors) {
    if (is_free_of_var_hashed(g, x, pool)) {
      constant.push_back(g);
      continue;
    }
    const auto* p = pool.node(g).get_if<node::Pow>();
    if (!p || node_as_i64(pool, p->exp) != -1) {
      auto d = factor_degree(g, x, pool);
      if (!d) return std::nullopt;
      degree += *d;
      numerator.push_back(g);
      continue;
    }
    if (const auto* inner = pool.node(p->base).get_if<node::Mul>()) {
      for (ExprId h : IdList(inner->factors)) {
        if (is_free_of_var_hashed(h, x, pool)) constant.push_back(inverse(h, pool));
        else bases.push_back(h);
      }
    } else {
      bases.push_back(p->base);
    }
  }
  if (degree >= static_cast<std::int64_t>(bases.size())) return std::nullopt;
  return ReciprocalBases{pool.mul(std::move(constant)), pool.mul(std::move(numerator)), std::move(bases)};
}

std::optional<RuleResult> parametric_partial_fractions(ExprId expr, ExprId x, ExprPool& pool,
                                                       std::vector<RewriteStep>& steps) {
  auto split = reciprocal_bases(expr, x, pool);
  if (!split) return std::nullopt;
  auto r = parametric_linear_product(expr, split->numerator, split->bases, x, pool, steps);
  if (!r || !*r) return r;
  return pool.mul({split->constant, **r});
}

// (c·x + d)^k with k free of x and not an Integer (a parameter, an
// irrational or a fraction): (c·x + d)^(k+1)/(c·(k+1)), under k + 1 ≠ 0
// when the sign of k + 1 is not known. The case k = −1 is the logarithm,
// a different formula, so it stays a condition and is never folded in.
std::optional<RuleResult> symbolic_power(ExprId expr, ExprId base, ExprId k, ExprId x, ExprPool& pool,
                                         std::vector<RewriteStep>& steps) {
  if (!is_free_of_var_hashed(k, x, pool)) return std::nullopt;
  auto split = linear_split(base, x, pool);
  if (!split) return std::nullopt;
  const ExprId k1 = simp(pool.add({k, pool.integer(1)}), pool);
  const assumptions::SignClass sign = assumptions::known_sign(k1, pool);
  if (sign == assumptions::SignClass::Zero) return std::nullopt;
  std::vector<SideCondition> conditions;
  if (sign == assumptions::SignClass::Unknown) conditions.push_back(SideCondition::non_zero(k1));
  if (assumptions::known_sign(split->first, pool) == assumptions::SignClass::Unknown)
    conditions.push_back(SideCondition::non_zero(split->first));
  const ExprId F = pool.mul({pool.pow(base, k1), inverse(pool.mul({split->first, k1}), pool)});
  steps.push_back(RewriteStep{"int_symbolic_power_rule", expr, F, std::move(conditions)});
  return F;
}

RuleResult integrate_power(ExprId expr, ExprId base, ExprId exp, ExprId x, ExprPool& pool,
                           std::vector<RewriteStep>& steps) {
  // A constant power with a non-integer exponent (sqrt(2) as 2^(1/2)) is
  // still a constant.
  if (is_free_of_var_hashed(expr, x, pool)) return record(steps, "int_constant_rule", expr, pool.mul({expr, x}));
  auto n = node_as_i64(pool, exp);
  if (!n) {
    if (auto r = symbolic_power(expr, base, exp, x, pool, steps)) return *r;
    return decline_power();
  }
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
    if (auto r = parametric_partial_fractions(expr, x, pool, steps)) return *r;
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
  // exp, sinh and cosh of a linear argument a·x + b divide by a: under a ≠ 0
  // when a is a parameter expression of unknown sign.
  auto linear_step = [&](const char* rule, ExprId slope, ExprId F) {
    std::vector<SideCondition> conditions;
    if (assumptions::known_sign(slope, pool) == assumptions::SignClass::Unknown)
      conditions.push_back(SideCondition::non_zero(slope));
    steps.push_back(RewriteStep{rule, expr, F, std::move(conditions)});
    return F;
  };
  if (name == fn::exp) {
    if (auto split = linear_split(arg, x, pool))
      return linear_step("int_exp_linear", split->first, pool.mul({inverse(split->first, pool), expr}));
  }
  // sinh and cosh of a linear argument a·x + b: cosh/a and sinh/a.
  if (name == fn::sinh || name == fn::cosh) {
    if (auto split = linear_split(arg, x, pool))
      return linear_step("int_hyperbolic_linear", split->first,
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
