/*
 * Searches for antiderivatives expressed through special functions such as Ei, li, erf, the
 * Fresnel functions and dilog. The simplified integrand is split into a constant c and a list D of
 * factors that depend on x, and both go to a fixed list of families, each matching one shape of D
 * and building a closed-form candidate or declining. Matching relies on small recognisers for
 * linear, quadratic and monomial expressions, on positivity tests and on two integration-by-parts
 * recurrences for higher powers. Candidates are only proposals: each one tried is simplified and
 * checked against the integrand, and the first whose check does not fail is returned. Calls share
 * no state beyond the expression pool, which grows as nodes are built.
 */
#include "core/integrate/special/special.hpp"

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "core/eval/ball_compare.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/jit/interp.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::special {

namespace {

constexpr double kSqrtPi = 1.7724538509055159;

ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }
ExprId inverse(ExprId e, ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }
ExprId neg(ExprId e, ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }
ExprId simplified_quotient(ExprId a, ExprId b, ExprPool& pool) { return simp(pool.mul({a, inverse(b, pool)}), pool); }
ExprId sqrt_simplified(ExprId a, ExprPool& pool) { return simp(pool.func(fn::sqrt, {a}), pool); }

// Looks at the node only: a Float 0.0 or an unsimplified sum that cancels is not recognised.
// is_zero simplifies first and then asks this.
bool is_integer_zero(ExprId e, const ExprPool& pool) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  return z && z->value.is_zero();
}

// The list is returned by value, so callers can create pool nodes while they walk it. An
// expression that is not a sum counts as its own single term.
IdList terms_of(ExprId e, const ExprPool& pool) {
  if (const auto* s = pool.node(e).get_if<node::Add>()) return s->terms;
  return {e};
}

// A call of exp, sin, cos, sinh or cosh with a linear argument whose
// coefficient is not zero: (name, u, a, b).
struct LinearCall {
  std::string name;
  // u is the argument as it stands and a, b its split u = a·x + b. The families substitute u for x
  // and so rely on a not being zero.
  ExprId u, a, b;
};
std::optional<LinearCall> linear_special_call(ExprId e, ExprId x, ExprPool& pool) {
  const auto* call = pool.node(e).get_if<node::Func>();
  if (!call || call->args.size() != 1 || !engine::special_integral_name(call->name)) return std::nullopt;
  const std::string name = call->name;
  const ExprId u = call->args[0];
  auto split = engine::linear_split(u, x, pool);
  if (!split || is_zero(split->first, pool)) return std::nullopt;
  return LinearCall{name, u, split->first, split->second};
}

// Dereferences the name lookup unchecked, so F must be a function that has a special integral.
// linear_special_call and reciprocal_power_expansion test this before they lead here.
ExprId special_call(std::string_view F, ExprId u, ExprPool& pool) {
  return pool.func(*engine::special_integral_name(F), {u});
}

// (call, other factor) when D holds exactly two factors and one of them is a
// linear special call: the call first.
std::optional<std::pair<LinearCall, ExprId>> call_and_other(const IdList& D, ExprId x, ExprPool& pool) {
  if (D.size() != 2) return std::nullopt;
  auto first = linear_special_call(D[0], x, pool);
  auto second = linear_special_call(D[1], x, pool);
  // With two matching calls, as in sin(x)·exp(x), neither is the algebraic factor the families
  // need, so the pair is declined.
  if (first && second) return std::nullopt;
  if (first) return std::pair{*first, D[1]};
  if (second) return std::pair{*second, D[0]};
  return std::nullopt;
}

// Compares the lines a·x + b and a2·x + b2 by their cross product a·b2 − b·a2, which avoids a
// division. For 2x + 2 and x + 1 it is 2·1 − 2·1 = 0, so one is a constant multiple of the other.
bool proportional(const LinearCall& F, ExprId a2, ExprId b2, ExprPool& pool) {
  return is_zero(pool.add({pool.mul({F.a, b2}), pool.mul({pool.integer(-1), F.b, a2})}), pool);
}

// F(u)/(a2·x + b2). When the denominator is a multiple of u, substituting u leaves (1/a2)·∫F(u)/u
// du, so exp(2x + 2)/(x + 1) gives Ei(2x + 2).
std::optional<ExprId> family_linear_over_linear(ExprId c, const IdList& D, ExprId x, ExprPool& pool) {
  auto pair = call_and_other(D, x, pool);
  if (!pair) return std::nullopt;
  const auto& [F, other] = *pair;
  auto v = match_reciprocal_linear(other, x, pool);
  if (!v) return std::nullopt;
  const auto [a2, b2] = *v;
  if (proportional(F, a2, b2, pool)) return pool.mul({c, inverse(a2, pool), special_call(F.name, F.u, pool)});
  // An exponential may also be shifted against a denominator a2·x, since exp(a·x + b) =
  // exp(b)·exp(a·x) moves the shift into a constant. The other functions have no such one-term
  // split and are declined.
  if (F.name == fn::exp && is_zero(b2, pool))
    return pool.mul({c, pool.func(fn::exp, {F.b}), inverse(a2, pool),
                     pool.func(fn::Ei, {simp(pool.mul({F.a, x}), pool)})});
  return std::nullopt;
}

// F(u)/v^k with v linear and k from 2 up to the cap. It reduces to ∫F(u)·u^(−k) du by the same two
// cases as the family for k = 1, then leaves the recurrence to reciprocal_power_expansion.
std::optional<ExprId> family_reciprocal_power(ExprId c, const IdList& D, ExprId x, ExprPool& pool) {
  auto pair = call_and_other(D, x, pool);
  if (!pair) return std::nullopt;
  const auto& [F, other] = *pair;
  const auto* p = pool.node(other).get_if<node::Pow>();
  if (!p) return std::nullopt;
  const ExprId v = p->base;
  auto e = engine::node_as_i64(pool, p->exp);
  // k beyond the cap gives no candidate (see kMaxExpansionOrder).
  if (!e || -*e < 2 || -*e > kMaxExpansionOrder) return std::nullopt;
  const std::int64_t k = -*e;
  auto split = engine::linear_split(v, x, pool);
  if (!split || is_zero(split->first, pool)) return std::nullopt;
  const auto [a2, b2] = *split;
  ExprId K, u;
  if (proportional(F, a2, b2, pool)) {
    K = pool.integer(1);
    u = F.u;
  } else if (F.name == fn::exp && is_zero(b2, pool)) {
    K = pool.func(fn::exp, {F.b});
    u = simp(pool.mul({F.a, x}), pool);
  } else {
    return std::nullopt;
  }
  auto J = reciprocal_power_expansion(F.name, u, k, pool);
  if (!J) return std::nullopt;
  // With v = (a2/a)·u and dx = du/a the constant is a^(k−1)·a2^(−k). For exp(3x)/x², a = 3, a2 = 1
  // and k = 2 give 3·(Ei(3x) − exp(3x)/(3x)).
  const ExprId scale = pool.mul({pool.pow(F.a, pool.integer_i64(k - 1)), pool.pow(a2, pool.integer_i64(-k))});
  return pool.mul({c, K, scale, *J});
}

// 1/log(v) with v = a·x + b becomes (1/a)·li(v) by substituting v for x.
std::optional<ExprId> family_log_integral(ExprId c, const IdList& D, ExprId x, ExprPool& pool) {
  if (D.size() != 1) return std::nullopt;
  const auto* p = pool.node(D[0]).get_if<node::Pow>();
  // An empty optional also compares unequal to −1, so an exponent without an integer value is
  // rejected by the same test.
  if (!p || engine::node_as_i64(pool, p->exp) != -1) return std::nullopt;
  const auto* call = pool.node(p->base).get_if<node::Func>();
  if (!call || call->name != fn::log || call->args.size() != 1) return std::nullopt;
  const ExprId v = call->args[0];
  auto split = engine::linear_split(v, x, pool);
  if (!split || is_zero(split->first, pool)) return std::nullopt;
  return pool.mul({c, inverse(split->first, pool), pool.func(fn::li, {v})});
}

// The argument of a single exp factor.
std::optional<ExprId> single_exp(const IdList& D, const ExprPool& pool) {
  if (D.size() != 1) return std::nullopt;
  const auto* call = pool.node(D[0]).get_if<node::Func>();
  if (!call || call->name != fn::exp || call->args.size() != 1) return std::nullopt;
  return call->args[0];
}

// exp(p2·x² + p1·x + p0) with p2 provably negative, solved by completing the square. The
// coefficients stay exact, and symbolic ones are accepted as long as the sign of p2 can be shown.
std::optional<ExprId> family_gaussian_exact(ExprId c, const IdList& D, ExprId x, ExprPool& pool) {
  auto q = single_exp(D, pool);
  if (!q) return std::nullopt;
  auto quad = quadratic_coefficients(*q, x, pool);
  if (!quad) return std::nullopt;
  auto d = negation_is_positive(quad->p2, pool);
  if (!d) return std::nullopt;
  // With h = p1/(2·p2) the exponent equals p2·(x + h)² + (p0 − p2·h²). For −x² + 2x this gives h =
  // −1 and a constant exp(1), hence e·(√π/2)·erf(x − 1).
  const ExprId h = simplified_quotient(quad->p1, simp(pool.mul({pool.integer(2), quad->p2}), pool), pool);
  const ExprId w = simp(pool.add({x, h}), pool);
  const ExprId constant = pool.func(
      fn::exp, {simp(pool.add({quad->p0, pool.mul({pool.integer(-1), quad->p2, pool.pow(h, pool.integer(2))})}), pool)});
  return pool.mul({c, constant, gaussian_scale(*d, pool),
                   pool.func(fn::erf, {simp(pool.mul({sqrt_simplified(*d, pool), w}), pool)})});
}

// The same completed square in double arithmetic, for exponents whose coefficients all have finite
// numeric values. The exponent is simplified but not expanded, so each of its terms must already
// be a constant or a multiple of x or x².
std::optional<ExprId> family_gaussian_float(ExprId c, const IdList& D, ExprId x, ExprPool& pool) {
  auto q = single_exp(D, pool);
  if (!q) return std::nullopt;
  double p2 = 0, p1 = 0, p0 = 0;
  engine::FreeMemo memo;
  for (ExprId t : terms_of(simp(*q, pool), pool)) {
    if (engine::is_free_of_var_memo(t, x, pool, memo)) {
      auto v = finite_constant_value(t, pool);
      if (!v) return std::nullopt;
      p0 += *v;
      continue;
    }
    auto m = numeric_monomial(t, x, pool);
    if (!m) return std::nullopt;
    (m->second == 1 ? p1 : p2) += m->first;
  }
  // A missing quadratic term leaves p2 at 0 and is rejected here together with a growing
  // exponential. The square root and the division by 2·p2 below depend on p2 < 0.
  if (!std::isfinite(p2) || !(p2 < 0)) return std::nullopt;
  const double h = p1 / (2 * p2);
  const double shift = p0 - h * p2 * h;
  if (!std::isfinite(h) || !std::isfinite(shift)) return std::nullopt;
  const double s = std::sqrt(-p2);
  const double K = std::exp(shift) * kSqrtPi / (2 * s);
  // exp(shift) can overflow even when shift is finite, so the finished constant is tested again
  // before it becomes a Float node.
  if (!std::isfinite(K)) return std::nullopt;
  // A zero shift and a unit scale are left out, so exp(−x²) yields erf(x) without Float factors
  // inside the argument.
  ExprId arg = h != 0 ? pool.add({x, pool.float_(h, 53)}) : x;
  if (s != 1) arg = pool.mul({pool.float_(s, 53), arg});
  return pool.mul({c, pool.float_(K, 53), pool.func(fn::erf, {arg})});
}

// x^k·exp(p2·x² + p0) for even k ≥ 2. The two factors may stand in either order, so both
// assignments are tried.
std::optional<ExprId> family_gaussian_moment(ExprId c, const IdList& D, ExprId x, ExprPool& pool) {
  if (D.size() != 2) return std::nullopt;
  for (int i = 0; i < 2; ++i) {
    const ExprId power = D[i], g = D[1 - i];
    std::int64_t k = 0;
    if (power == x) {
      k = 1;
    } else if (const auto* p = pool.node(power).get_if<node::Pow>(); p && p->base == x) {
      auto e = engine::node_as_i64(pool, p->exp);
      if (!e || *e < 0) continue;
      k = *e;
    } else {
      continue;
    }
    auto q = single_exp({g}, pool);
    if (!q) continue;
    auto quad = quadratic_coefficients(*q, x, pool);
    // Once one factor is known to be the exponential, swapping roles cannot match, so failures
    // from here on end the search. The recurrence in gaussian_moment needs an exponent without a
    // linear term.
    if (!quad || !is_zero(quad->p1, pool)) return std::nullopt;
    // Odd moments are elementary and belong to the other tiers.
    if (k % 2 != 0 || k < 2) return std::nullopt;
    auto d = negation_is_positive(quad->p2, pool);
    if (!d) return std::nullopt;
    auto J = gaussian_moment(k, g, quad->p2, *d, x, pool);
    if (!J) return std::nullopt;
    return pool.mul({c, *J});
  }
  return std::nullopt;
}

// sin(p2·x²) or cos(p2·x²) with no linear or constant part. With s = √(2·p2/π) the scaled variable
// z = s·x satisfies π·z²/2 = p2·x², the argument in the Fresnel integrals, and dx contributes 1/s.
std::optional<ExprId> family_fresnel(ExprId c, const IdList& D, ExprId x, ExprPool& pool) {
  if (D.size() != 1) return std::nullopt;
  const auto* call = pool.node(D[0]).get_if<node::Func>();
  if (!call || call->args.size() != 1 || (call->name != fn::sin && call->name != fn::cos)) return std::nullopt;
  const bool sine = call->name == fn::sin;
  auto quad = quadratic_coefficients(call->args[0], x, pool);
  if (!quad || !is_zero(quad->p1, pool) || !is_zero(quad->p0, pool)) return std::nullopt;
  auto alpha = finite_constant_value(quad->p2, pool);
  if (!alpha || *alpha == 0) return std::nullopt;
  ExprId p2 = quad->p2;
  // The sign of p2 is moved out so the square root stays real. Sine is odd and passes it to sigma,
  // while cosine is even and keeps 1: sin(−x²) gets −1, cos(−x²) does not.
  if (*alpha < 0) p2 = simp(neg(p2, pool), pool);
  const ExprId s = simp(pool.func(fn::sqrt, {pool.mul({pool.integer(2), p2, inverse(pool.pi(), pool)})}), pool);
  const ExprId sigma = pool.integer(sine && *alpha < 0 ? -1 : 1);
  return pool.mul({c, sigma, inverse(s, pool), pool.func(sine ? fn::fresnels : fn::fresnelc, {pool.mul({s, x})})});
}

// log(x)·(a·x + b)^(−1) with b not zero, in either order: (log(x), a, b).
std::optional<std::tuple<ExprId, ExprId, ExprId>> log_over_linear(const IdList& D, ExprId x, ExprPool& pool) {
  if (D.size() != 2) return std::nullopt;
  for (int i = 0; i < 2; ++i) {
    const auto* call = pool.node(D[i]).get_if<node::Func>();
    if (!call || call->name != fn::log || call->args.size() != 1 || call->args[0] != x) continue;
    auto v = match_reciprocal_linear(D[1 - i], x, pool);
    // b must not be zero because family_dilog divides by it. The case log(x)/x needs no
    // dilogarithm anyway, since its antiderivative is log(x)²/2.
    if (!v || is_zero(v->second, pool)) return std::nullopt;
    return std::tuple{D[i], v->first, v->second};
  }
  return std::nullopt;
}

std::optional<ExprId> family_dilog(ExprId c, const IdList& D, ExprId x, ExprPool& pool) {
  auto m = log_over_linear(D, x, pool);
  if (!m) return std::nullopt;
  const auto [log_x, a, b] = *m;
  // With t = a·x/b the denominator is b·(1 + t). For log(x)/(2x + 4), t = x/2 and the candidate is
  // (1/2)·(log(x)·log(1 + x/2) + dilog(−x/2)). The derivative of the dilog term cancels the log(1
  // + t)/x left by the product rule.
  const ExprId t = simp(pool.mul({simplified_quotient(a, b, pool), x}), pool);
  return pool.mul({c, inverse(a, pool),
                   pool.add({pool.mul({log_x, pool.func(fn::log, {pool.add({pool.integer(1), t})})}),
                             pool.func(fn::dilog, {neg(t, pool)})})});
}

// Family 8 when the pole r = −b/a lies on the positive axis: the form above
// is real only on (0, r), so the check rejects it at probe points beyond r.
// With y = x/r, (1/a)·(log(r)·log((y − 1)²)/2 − dilog(1 − y)) is real on the
// whole positive axis and has the same derivative log(x)/(a·x + b).
std::optional<ExprId> family_dilog_beyond_pole(ExprId c, const IdList& D, ExprId x, ExprPool& pool) {
  auto m = log_over_linear(D, x, pool);
  if (!m) return std::nullopt;
  const auto [log_x, a, b] = *m;
  const ExprId r = simp(neg(simplified_quotient(b, a, pool), pool), pool);
  // The sign of the pole must be known numerically, so a symbolic r gives no candidate. With r ≤ 0
  // there is no pole on the positive axis and this second form is not needed.
  auto r_value = finite_constant_value(r, pool);
  if (!r_value || *r_value <= 0) return std::nullopt;
  const ExprId y = simp(pool.mul({x, inverse(r, pool)}), pool);
  const ExprId y_minus_1 = pool.add({y, pool.integer(-1)});
  // Half the log of the square is log|y − 1|, which stays real on both sides of the pole. For
  // log(x)/(x − 2), r = 2 and y = x/2.
  const ExprId log_term = pool.mul({pool.rational(1, 2), pool.func(fn::log, {r}),
                                    pool.func(fn::log, {pool.pow(y_minus_1, pool.integer(2))})});
  const ExprId dilog_term = neg(pool.func(fn::dilog, {pool.add({pool.integer(1), neg(y, pool)})}), pool);
  return pool.mul({c, inverse(a, pool), pool.add({log_term, dilog_term})});
}

}  // namespace

// Zero here means that simplification reaches the Integer 0. A false result therefore does not
// prove the expression nonzero, only that the simplifier did not show it to be zero.
bool is_zero(ExprId e, ExprPool& pool) { return is_integer_zero(simp(e, pool), pool); }

// Returns (c, D) with e equal to c times the product of D. D is empty exactly when no factor
// depends on x, which the search treats as nothing to do.
std::pair<ExprId, IdList> split_constant_factor(ExprId e, ExprId x, ExprPool& pool) {
  engine::FreeMemo memo;
  const auto* m = pool.node(e).get_if<node::Mul>();
  if (!m) {
    if (engine::is_free_of_var_memo(e, x, pool, memo)) return {e, {}};
    return {pool.integer(1), {e}};
  }
  IdList constants, dependent;
  for (ExprId f : m->factors) (engine::is_free_of_var_memo(f, x, pool, memo) ? constants : dependent).push_back(f);
  return {engine::product_of(constants, pool), dependent};
}

// Writes a term as coefficient·x^degree with degree 0 to 2, or gives none. Products add the
// degrees of their factors, so 3·x·x becomes 3·1·1 with degree 2, while a negative power or a
// total above 2 is refused.
std::optional<std::pair<ExprId, int>> monomial_split(ExprId term, ExprId x, ExprPool& pool) {
  if (engine::is_free_of_var_hashed(term, x, pool)) return std::pair{term, 0};
  if (term == x) return std::pair{pool.integer(1), 1};
  const ExprData& node = pool.node(term);
  if (const auto* p = node.get_if<node::Pow>()) {
    auto k = engine::node_as_i64(pool, p->exp);
    if (p->base != x || !k || *k < 0 || *k > 2) return std::nullopt;
    return std::pair{pool.integer(1), static_cast<int>(*k)};
  }
  const auto* m = node.get_if<node::Mul>();
  if (!m) return std::nullopt;
  // The factor list is copied because the recursive calls can add nodes to the pool, so the loop
  // does not depend on m afterwards.
  const IdList factors = m->factors;
  IdList coefficients;
  int degree = 0;
  for (ExprId f : factors) {
    auto s = monomial_split(f, x, pool);
    if (!s) return std::nullopt;
    degree += s->second;
    if (degree > 2) return std::nullopt;
    coefficients.push_back(s->first);
  }
  return std::pair{engine::product_of(coefficients, pool), degree};
}

// Collects the terms of the expanded form by degree and sums each group, so −(x + 1)² read as −x²
// − 2x − 1 gives p2 = −1, p1 = −2, p0 = −1. An argument whose x² coefficient simplifies to zero is
// not quadratic and gives none.
std::optional<Quadratic> quadratic_coefficients(ExprId e, ExprId x, ExprPool& pool) {
  const ExprId expanded = rules::simplify_expanded(e, pool).value;
  IdList by_degree[3];
  for (ExprId t : terms_of(expanded, pool)) {
    auto s = monomial_split(t, x, pool);
    if (!s) return std::nullopt;
    by_degree[s->second].push_back(s->first);
  }
  ExprId p[3];
  for (int k = 0; k < 3; ++k) p[k] = simp(engine::sum_of(by_degree[k], pool), pool);
  if (is_zero(p[2], pool)) return std::nullopt;
  return Quadratic{p[2], p[1], p[0]};
}

// Matches (a·x + b)^(−1) with a not zero and returns (a, b). Higher reciprocal powers are left to
// family_reciprocal_power.
std::optional<std::pair<ExprId, ExprId>> match_reciprocal_linear(ExprId e, ExprId x, ExprPool& pool) {
  const auto* p = pool.node(e).get_if<node::Pow>();
  if (!p || engine::node_as_i64(pool, p->exp) != -1) return std::nullopt;
  auto split = engine::linear_split(p->base, x, pool);
  if (!split || is_zero(split->first, pool)) return std::nullopt;
  return split;
}

// An antiderivative of F(u)·u^(−k) with respect to u. Integrating by parts lowers the order: J_k =
// (−F(u)·u^(1−k) + ∫F′(u)·u^(1−k) du)/(k − 1), down to order 1, where the special function
// appears. The factor du/dx is the caller's to account for.
std::optional<ExprId> reciprocal_power_expansion(std::string_view F, ExprId u, std::int64_t k, ExprPool& pool) {
  if (k < 1 || k > kMaxExpansionOrder || !engine::special_integral_name(F)) return std::nullopt;
  // Gives the derivative up to sign: cos maps to sin, and the lost minus is restored when the
  // orders are combined. The five functions are closed under this map, so names[0] still has a
  // special integral.
  auto derivative_name = [](std::string_view f) -> std::string_view {
    if (f == fn::sinh) return fn::cosh;
    if (f == fn::cosh) return fn::sinh;
    if (f == fn::sin) return fn::cos;
    if (f == fn::cos) return fn::sin;
    return fn::exp;
  };
  // names[j] is the function at order j + 1: the outermost (order k) is F,
  // each inner order integrates the derivative of the one outside it.
  std::vector<std::string_view> names(static_cast<std::size_t>(k));
  names[k - 1] = F;
  for (std::int64_t j = k - 1; j > 0; --j) names[j - 1] = derivative_name(names[j]);
  ExprId J = special_call(names[0], u, pool);
  // Builds from the inside out. For cos and k = 3 the names are cos, sin, cos: order 2 gives J =
  // −sin(u)/u + Ci(u), and order 3 gives −cos(u)/(2u²) − J/2, the minus coming from cos′ = −sin.
  for (std::int64_t j = 2; j <= k; ++j) {
    const std::string_view f = names[j - 1];
    const ExprId inv = inverse(pool.integer_i64(j - 1), pool);
    const ExprId boundary =
        pool.mul({pool.integer(-1), inv, pool.func(f, {u}), pool.pow(u, pool.integer_i64(1 - j))});
    J = pool.add({boundary, pool.mul({pool.integer(f == fn::cos ? -1 : 1), inv, J})});
  }
  return J;
}

// Returns √(π/d)/2, the factor in ∫exp(−d·x²) dx = (√(π/d)/2)·erf(√d·x). d must be positive, which
// negation_is_positive establishes for the callers here.
ExprId gaussian_scale(ExprId d, ExprPool& pool) {
  const ExprId inner = simp(pool.mul({pool.pi(), simp(inverse(d, pool), pool)}), pool);
  return simp(pool.mul({pool.rational(1, 2), pool.func(fn::sqrt, {inner})}), pool);
}

// An antiderivative of x^k·g for g = exp(p2·x² + p0) and d = −p2, by J_k = (x^(k−1)·g − (k −
// 1)·J_(k−2))/(2·p2). Even k starts from the erf form of J_0, odd k from J_1 = g/(2·p2).
std::optional<ExprId> gaussian_moment(std::int64_t k, ExprId g, ExprId p2, ExprId d, ExprId x, ExprPool& pool) {
  if (k < 0 || k > kMaxExpansionOrder) return std::nullopt;
  const ExprId inv2p2 = inverse(pool.mul({pool.integer(2), p2}), pool);
  ExprId J;
  if (k % 2 == 0) {
    // Dividing g by exp(p2·x²) leaves exp(p0), the constant that scales erf. This is why g may not
    // carry a linear term.
    const ExprId rest = simp(pool.mul({g, inverse(pool.func(fn::exp, {pool.mul({p2, pool.pow(x, pool.integer(2))})}),
                                                  pool)}),
                             pool);
    J = pool.mul({rest, gaussian_scale(d, pool), pool.func(fn::erf, {simp(pool.mul({sqrt_simplified(d, pool), x}), pool)})});
  } else {
    J = pool.mul({g, inv2p2});
  }
  // Starts at 2 or 3 and keeps the parity, so k = 0 and k = 1 return the base case untouched. For
  // k = 2 and p2 = −1 the result is −x·exp(−x²)/2 + (√π/4)·erf(x).
  for (std::int64_t j = k % 2 + 2; j <= k; j += 2)
    J = pool.add({pool.mul({pool.pow(x, pool.integer_i64(j - 1)), g, inv2p2}),
                  pool.mul({pool.integer_i64(1 - j), inv2p2, J})});
  return J;
}

// A sufficient test read from the structure: true needs every part to be visibly positive, and
// false only means undecided. A product of two negative numbers, for example, is reported as
// false.
bool is_provably_positive(ExprId e, const ExprPool& pool) {
  const ExprData& node = pool.node(e);
  switch (node.kind()) {
    case ExprKind::Integer:
    case ExprKind::Rational:
    case ExprKind::Float: {
      auto v = literal_to_f64(e, pool);
      return v && *v > 0;
    }
    case ExprKind::Symbol: return node.as<node::Symbol>().domain == Domain::Positive || pool.is_pi(e);
    case ExprKind::Func: {
      const auto& call = node.as<node::Func>();
      if (call.args.size() != 1) return false;
      if (call.name == fn::exp) return true;
      return call.name == fn::sqrt && is_provably_positive(call.args[0], pool);
    }
    case ExprKind::Pow: return is_provably_positive(node.as<node::Pow>().base, pool);
    case ExprKind::Add:
    case ExprKind::Mul:
      for (ExprId c : pool.arith_children(e))
        if (!is_provably_positive(c, pool)) return false;
      return true;
    default: return false;
  }
}

// Returns d = −p2 in simplified form when d can be shown positive, so callers can take √d without
// repeating the negation. The cheap structural test runs first and ball arithmetic only when it is
// undecided.
std::optional<ExprId> negation_is_positive(ExprId p2, ExprPool& pool) {
  const ExprId d = simp(neg(p2, pool), pool);
  // A constant such as 2 − √2 has no positive parts to read, but its ball
  // at the empty point (no free symbol is bound) decides its sign.
  if (!is_provably_positive(d, pool) && !ball::proved_positive_at(d, {}, pool)) return std::nullopt;
  return d;
}

// A literal is read directly, and anything else is evaluated with no variable bound. Infinite and
// NaN results become none, so callers can compute with the value without testing it again.
std::optional<double> finite_constant_value(ExprId e, const ExprPool& pool) {
  std::optional<double> v = literal_to_f64(e, pool);
  if (!v) v = jit::eval_f64(e, {}, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// The double counterpart of monomial_split, giving (coefficient, degree) for degree 1 or 2 only.
// Constant terms are refused because family_gaussian_float adds them to p0 before calling this.
std::optional<std::pair<double, int>> numeric_monomial(ExprId term, ExprId x, const ExprPool& pool) {
  // Zero means that the factor is not x, x^1 or x^2. A factor such as x³ then fails the free-of-x
  // test in the loop, so it is never mistaken for a coefficient.
  auto power_of_x = [&](ExprId f) -> int {
    if (f == x) return 1;
    const auto* p = pool.node(f).get_if<node::Pow>();
    if (!p || p->base != x) return 0;
    auto k = engine::node_as_i64(pool, p->exp);
    return k && (*k == 1 || *k == 2) ? static_cast<int>(*k) : 0;
  };
  if (int k = power_of_x(term)) return std::pair{1.0, k};
  const auto* m = pool.node(term).get_if<node::Mul>();
  if (!m) return std::nullopt;
  double c = 1;
  int degree = 0;
  for (ExprId f : m->factors) {
    if (int k = power_of_x(f)) {
      degree += k;
      continue;
    }
    if (!engine::is_free_of_var_hashed(f, x, pool)) return std::nullopt;
    auto v = finite_constant_value(f, pool);
    if (!v) return std::nullopt;
    c *= *v;
  }
  if (degree != 1 && degree != 2) return std::nullopt;
  return std::pair{c, degree};
}

// The budget gate comes before any work and ends the search with none. Otherwise the verdict is
// returned with the antiderivative, so a caller can tell how strongly the check supported it.
std::optional<std::pair<ExprId, engine::Verdict>> find_special_antiderivative(ExprId f, ExprId x, ExprPool& pool) {
  if (engine::budget_gate()) return std::nullopt;
  const ExprId s = simp(f, pool);
  const auto [c, D] = split_constant_factor(s, x, pool);
  using Family = std::optional<ExprId> (*)(ExprId, const IdList&, ExprId, ExprPool&);
  // The order decides which answer wins when several candidates pass the check: the exact Gaussian
  // comes before its Float version, and the plain dilog form before the one for points beyond the
  // pole.
  static constexpr Family kFamilies[] = {family_linear_over_linear, family_reciprocal_power, family_log_integral,
                                         family_gaussian_exact,     family_gaussian_float,   family_gaussian_moment,
                                         family_fresnel,            family_dilog,            family_dilog_beyond_pole};
  // Every family builds its candidate before any is checked.
  std::vector<ExprId> candidates;
  if (!D.empty())
    for (Family family : kFamilies)
      if (auto candidate = family(c, D, x, pool)) candidates.push_back(*candidate);
  for (ExprId candidate : candidates) {
    const ExprId F = simp(candidate, pool);
    // The check runs against f as the caller gave it, not the simplified s that was matched, so it
    // also covers the simplification step.
    const engine::Verdict verdict = engine::check_antiderivative(F, f, x, pool);
    if (verdict != engine::Verdict::Failed) return std::pair{F, verdict};
  }
  return std::nullopt;
}

// Wraps the result as a derivation with a single step from f to the antiderivative. The verdict is
// dropped here; callers that need it use find_special_antiderivative.
std::optional<Derivation> special_function_integral(ExprId f, ExprId x, ExprPool& pool) {
  auto found = find_special_antiderivative(f, x, pool);
  if (!found) return std::nullopt;
  return Derivation{{RewriteStep{"special_function_integral", f, found->first, {}}}, found->first};
}

}  // namespace vantorel::special
