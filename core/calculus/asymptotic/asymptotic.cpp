// Asymptotic expansion at +∞: the direct route through x = 1/t, the log
// and product peels, and the numeric gate at large x.
#include "core/calculus/asymptotic/asymptotic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/calculus/series/series.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/jit/interp.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::asymptotic {
namespace {

// The Taylor orders are capped: coefficients come from repeated differentiation.
constexpr std::uint64_t kMaxOrder = 40;

// Only the simplified expression is kept; whatever else the simplifier returns with it is dropped
// here.
ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// Works out times·n_terms + plus, limited to kMaxOrder. With times 2 and plus 8, 3 terms ask for
// order 14, and from 16 terms on the result is 40. The early return also keeps a huge n_terms out
// of the multiplication, where it could wrap to a small order.
std::uint32_t capped_order(std::uint64_t n_terms, std::uint64_t times, std::uint64_t plus) {
  if (n_terms >= kMaxOrder) return kMaxOrder;
  return static_cast<std::uint32_t>(std::min(times * n_terms + plus, kMaxOrder));
}

bool is_integer_zero(ExprId e, const ExprPool& pool) {
  const auto* i = pool.node(e).get_if<node::Integer>();
  return i && i->value.is_zero();
}

// Looks at the node itself and evaluates nothing, so a Float zero or an unsimplified expression
// equal to zero answers false.
bool is_exact_zero(ExprId e, const ExprPool& pool) {
  if (is_integer_zero(e, pool)) return true;
  const auto* q = pool.node(e).get_if<node::Rational>();
  return q && q->value.sign() == 0;
}

// t^k for an exponent of any size the pool can hold.
ExprId power_of(ExprId t, std::int64_t k, ExprPool& pool) { return pool.pow(t, pool.integer_i64(k)); }

// Exponents are sums of values taken from user input, so a sum that leaves the 64-bit range gives
// none instead of wrapping to a wrong power.
std::optional<std::int64_t> checked_sum(std::int64_t a, std::int64_t b) {
  std::int64_t s;
  if (__builtin_add_overflow(a, b, &s)) return std::nullopt;
  return s;
}

using Leading = std::optional<std::pair<std::int64_t, ExprId>>;

// Factors a one-argument function by first factoring its argument as t^ka · ca. The pair (k, c)
// returned stands for t^k · c, where c may still contain t.
Leading leading_of_function(const node::Func& f, ExprId e, ExprId t, ExprPool& pool) {
  static constexpr const char* kKeepsPower[] = {fn::sin, fn::cos, fn::tan, fn::exp, fn::sinh, fn::cosh, fn::tanh, fn::gamma};
  if (f.args.size() != 1) return std::nullopt;
  const std::string name = f.name;
  auto arg = leading_power(f.args[0], t, pool);
  if (!arg) {
    return std::nullopt;
  }
  auto [ka, ca] = *arg;
  if (std::find_if(std::begin(kKeepsPower), std::end(kKeepsPower), [&](const char* n) { return name == n; }) !=
      std::end(kKeepsPower)) {
    // A negative ka sends the argument to infinity as t goes to 0, as in exp(1/t), where these
    // functions have no power series. Otherwise the whole function becomes the coefficient with
    // power 0: sin(t) gives (0, sin(t)), and its true first power, 1, is found later as the Taylor
    // valuation.
    if (ka < 0) return std::nullopt;
    const ExprId a = ka == 0 ? ca : simp(pool.mul({power_of(t, ka, pool), ca}), pool);
    return std::pair{std::int64_t(0), simp(pool.func(name, {a}), pool)};
  }
  if (name == fn::log) {
    // With ka other than 0 the logarithm would contribute a k·log t term, which no power of t can
    // express; log_peel deals with that form. The probe then turns away a ca that is 0 or not
    // finite close to t = 0.
    if (ka != 0) return std::nullopt;
    const Probe p = probe_near_zero(ca, t, pool);
    if (!p.finite || p.value == 0) return std::nullopt;
    return std::pair{std::int64_t(0), simp(pool.func(fn::log, {ca}), pool)};
  }
  if (name == fn::sqrt) {
    // The root of t^ka is a whole power only for even ka: t^-4 · c gives t^-2 · sqrt(c), while t^3
    // · c is refused. Taking t^(ka/2) without an absolute value relies on t being positive.
    if (ka % 2 != 0) return std::nullopt;
    return std::pair{ka / 2, simp(pool.func(fn::sqrt, {ca}), pool)};
  }
  // Any other function of an argument free of t is a constant factor.
  if (ka == 0 && !contains_subexpr(f.args[0], t, pool) && !contains_subexpr(ca, t, pool))
    return std::pair{std::int64_t(0), e};
  return std::nullopt;
}

// A rational function of t over ℚ that is regular at 0: its Taylor
// coefficients by exact power-series division, from the first non-zero one
// on. Repeated differentiation of a quotient grows the expression at every
// step, so the series engine would take seconds where this takes
// microseconds; the values are the same exact numbers.
std::optional<series::TaylorCoefficients> rational_coefficients(ExprId c, ExprId t, std::uint32_t order,
                                                                ExprPool& pool) {
  auto rf = asymptotic_common::expr_to_ratfn(c, t, pool);
  // A zero constant term in the denominator means a pole at t = 0, or a common factor of t left in
  // place. That case, like a zero numerator, is left to the series engine.
  if (!rf || asymptotic_common::is_zero_poly(rf->num) || rf->den[0].sign() == 0) return std::nullopt;
  // The valuation is at most the numerator's degree.
  const std::size_t reach = asymptotic_common::poly_degree(rf->num) + 1;
  // Enough coefficients for the window below wherever it starts. For t^2/(1 + t) with order 4,
  // reach is 3, so 7 are computed; v stops at 2 and the entries 2 to 5 are kept: 1, -1, 1, -1.
  auto a = asymptotic_common::ratfn_taylor(rf->num, rf->den, reach + order);
  if (!a) return std::nullopt;
  std::size_t v = 0;
  while (v < reach && (*a)[v].sign() == 0) ++v;
  series::TaylorCoefficients out;
  out.valuation = static_cast<std::int32_t>(v);
  out.shift = t;
  for (std::size_t i = v; i < v + order; ++i) out.coefficients.push_back(vantorel::rational_to_expr((*a)[i], pool));
  return out;
}

std::expected<series::TaylorCoefficients, series::SeriesError> coefficients_at_zero(ExprId c, ExprId t,
                                                                                    std::uint32_t order,
                                                                                    ExprPool& pool) {
  // The exact rational route goes first. When it gives none, or when order is 0, the general
  // series engine expands c about t = 0.
  if (order > 0)
    if (auto fast = rational_coefficients(c, t, order, pool)) return *fast;
  return series::taylor_coefficients(c, t, pool.integer(0), order, pool);
}

}  // namespace

// As x goes to +∞, t = 1/x approaches 0 from above, hence the positive domain. The name is fixed,
// so log_peel and expand_at_infinity work with the same symbol.
ExprId expansion_symbol(ExprPool& pool) { return pool.symbol("__asy_t", Domain::Positive); }

bool contains_subexpr(ExprId a, ExprId b, const ExprPool& pool) { return occurs_in(pool, a, b); }

Probe probe_near_zero(ExprId e, ExprId t, const ExprPool& pool) {
  auto v = jit::eval_f64(e, {{t, 1e-6}}, pool);
  if (!v || !std::isfinite(*v)) return {false, v.value_or(std::numeric_limits<double>::quiet_NaN())};
  return {true, *v};
}

// Rewrites e0 as t^k · c by recursion over the simplified tree and returns (k, c), or none when a
// part does not fit that form. Despite the name, k need not be the true leading power: c may
// contain t and may vanish at t = 0. Callers must add the valuation of c's Taylor series to k.
std::optional<std::pair<std::int64_t, ExprId>> leading_power(ExprId e0, ExprId t, ExprPool& pool) {
  const ExprId e = simp(e0, pool);
  const ExprData n = pool.node(e);
  switch (n.kind()) {
    case ExprKind::Symbol:
      if (e == t) return std::pair{std::int64_t(1), pool.integer(1)};
      return std::pair{std::int64_t(0), e};
    case ExprKind::Integer:
    case ExprKind::Rational:
    case ExprKind::Float: return std::pair{std::int64_t(0), e};
    case ExprKind::Add: {
      std::vector<std::pair<std::int64_t, ExprId>> parts;
      for (ExprId term : n.as<node::Add>().terms) {
        auto lp = leading_power(term, t, pool);
        if (!lp) return std::nullopt;
        parts.push_back(*lp);
      }
      // The smallest power is taken out of the sum, and each other term keeps the difference
      // inside the coefficient. For t^-1 + 3, m is -1 and the coefficient is 1 + 3·t. If the
      // coefficients at power m cancel, the later Taylor valuation accounts for it.
      std::int64_t m = parts.front().first;
      for (const auto& p : parts) m = std::min(m, p.first);
      IdList cs;
      for (const auto& [k, c] : parts) {
        if (k == m) {
          cs.push_back(c);
          continue;
        }
        auto diff = checked_sum(k, -m);
        if (!diff) return std::nullopt;
        cs.push_back(simp(pool.mul({power_of(t, *diff, pool), c}), pool));
      }
      return std::pair{m, simp(pool.add(std::move(cs)), pool)};
    }
    case ExprKind::Mul: {
      // Powers add and coefficients multiply; one factor without a factorisation, or an
      // overflowing sum of powers, fails the whole product.
      std::int64_t k = 0;
      IdList cs;
      for (ExprId factor : n.as<node::Mul>().factors) {
        auto lp = leading_power(factor, t, pool);
        if (!lp) return std::nullopt;
        auto s = checked_sum(k, lp->first);
        if (!s) return std::nullopt;
        k = *s;
        cs.push_back(lp->second);
      }
      return std::pair{k, simp(pool.mul(std::move(cs)), pool)};
    }
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      // Only exact integer or rational exponents are accepted, brought to the form num/den; a
      // symbolic or Float exponent gives none, even when the base is free of t.
      BigInt num, den(1);
      if (const auto* i = pool.node(p.exp).get_if<node::Integer>()) {
        num = i->value;
      } else if (const auto* q = pool.node(p.exp).get_if<node::Rational>()) {
        num = q->value.num();
        den = q->value.den();
      } else {
        return std::nullopt;
      }
      auto base = leading_power(p.base, t, pool);
      if (!base) return std::nullopt;
      if (!num.fits_i64() || !den.fits_i64()) return std::nullopt;
      // The product of two 64-bit values needs 128 bits. The new power must be whole: (t^2 ·
      // c)^(3/2) has prod 6 and d 2, giving t^3 · c^(3/2), while (t · c)^(1/2) leaves a remainder
      // and is refused.
      const __int128 prod = __int128(base->first) * num.to_i64();
      const __int128 d = den.to_i64();
      if (d == 0 || prod % d != 0) return std::nullopt;
      const __int128 k = prod / d;
      // The quotient can still be wider than 64 bits, for instance when d is 1, so it is checked
      // before it is narrowed.
      if (k < std::numeric_limits<std::int64_t>::min() || k > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
      return std::pair{std::int64_t(k), simp(pool.pow(base->second, p.exp), pool)};
    }
    case ExprKind::Func: return leading_of_function(n.as<node::Func>(), e, t, pool);
    default: return std::nullopt;
  }
}

// Rebuilds the expression from the leaves up, replacing functions of an exact integer 0 by their
// values: sin(0) becomes 0 and cos(0) becomes 1. A zero found deep inside can thus reach the
// functions around it, as in cos(sin(0)). Functions with more or fewer than one argument are
// returned without descending into them.
ExprId fold_zero_arguments(ExprId e0, ExprPool& pool) {
  const ExprId e = simp(e0, pool);
  const ExprData n = pool.node(e);
  if (const auto* p = n.get_if<node::Pow>())
    return simp(pool.pow(fold_zero_arguments(p->base, pool), fold_zero_arguments(p->exp, pool)), pool);
  if (const auto* f = n.get_if<node::Func>()) {
    if (f->args.size() != 1) return e;
    const ExprId a = fold_zero_arguments(f->args[0], pool);
    if (is_integer_zero(a, pool)) {
      for (const char* zero : {fn::sin, fn::tan, fn::sinh, fn::tanh})
        if (f->name == zero) return pool.integer(0);
      for (const char* one : {fn::cos, fn::exp, fn::cosh})
        if (f->name == one) return pool.integer(1);
    }
    return simp(pool.func(f->name, {a}), pool);
  }
  if (const auto* s = n.get_if<node::Add>()) {
    IdList cs;
    for (ExprId c : s->terms) cs.push_back(fold_zero_arguments(c, pool));
    return simp(pool.add(std::move(cs)), pool);
  }
  if (const auto* m = n.get_if<node::Mul>()) {
    IdList cs;
    for (ExprId c : m->factors) cs.push_back(fold_zero_arguments(c, pool));
    return simp(pool.mul(std::move(cs)), pool);
  }
  return e;
}

// Substitutes x = 1/t, factors the result as t^k · c and expands c in t. Coefficient j of a series
// with valuation v then belongs to t^(k+v+j), which is x^-(k+v+j). For 1/(x + 1), k is 1 and c is
// 1/(1 + t), so the terms are 1/x, -1/x^2, 1/x^3 and so on. An empty list is a success in which
// every coefficient was zero, so callers must handle it apart from the error.
std::expected<std::vector<InfinityTerm>, AsymptoticError> expand_at_infinity(ExprId f, ExprId x, std::uint32_t order,
                                                                             ExprPool& pool) {
  const ExprId t = expansion_symbol(pool);
  const ExprId g = simp(pool.subs(f, {{x, pool.pow(t, pool.integer(-1))}}), pool);
  auto lp = leading_power(g, t, pool);
  if (!lp) return std::unexpected(AsymptoticError::no_series_at_infinity());
  auto tc = coefficients_at_zero(lp->second, t, order, pool);
  if (!tc) return std::unexpected(AsymptoticError::no_series_at_infinity());
  std::vector<InfinityTerm> out;
  for (std::size_t j = 0; j < tc->coefficients.size(); ++j) {
    const ExprId c = fold_zero_arguments(tc->coefficients[j], pool);
    if (is_exact_zero(c, pool)) continue;
    // Catches constants that are zero in double precision though the simplifier did not reduce
    // them. A coefficient that cannot be evaluated stays. Skipping one does not shift the others,
    // since the power is computed from j.
    if (auto v = jit::eval_f64(c, {}, pool); v && *v == 0.0) continue;
    auto p = checked_sum(lp->first, std::int64_t(tc->valuation));
    if (p) p = checked_sum(*p, std::int64_t(j));
    // The smallest 64-bit value is refused because -P below would overflow.
    if (!p || *p == std::numeric_limits<std::int64_t>::min()) return std::unexpected(AsymptoticError::no_series_at_infinity());
    const std::int64_t P = *p;
    const ExprId power = P == 0 ? pool.integer(1) : P == -1 ? x : pool.pow(x, pool.integer_i64(-P));
    out.push_back({-P, simp(pool.mul({c, power}), pool)});
  }
  // Highest power of x first: first_terms takes a prefix of this list, and the gate compares each
  // term with the one before it.
  std::stable_sort(out.begin(), out.end(), [](const InfinityTerm& a, const InfinityTerm& b) { return a.exponent > b.exponent; });
  return out;
}

namespace {

// The residuals |f − (t_0 + … + t_j)| at one point for every j, computed with
// 256-bit balls: f and the partial sums nearly cancel at large x, and in
// double precision the rounding error of f alone (about 10^-16·|f|) swamps
// the later terms. None when some expression has no ball value there.
std::optional<std::vector<double>> precise_residuals(ExprId f, ExprId x, const IdList& terms, double at,
                                                     const ExprPool& pool) {
  constexpr std::uint32_t kPrec = 256;
  BallEnv env(kPrec);
  env.bind(x, ArbBall::from_f64(at, kPrec));
  // The running difference starts as f and loses one term per pass, so entry j is the residual
  // after terms 0 to j.
  auto rest = env.eval(f, pool);
  if (!rest) return std::nullopt;
  std::vector<double> out;
  for (ExprId t : terms) {
    auto tb = env.eval(t, pool);
    // One term without a ball value discards the residuals for all terms at this point, and the
    // gate then uses double precision there.
    if (!tb) return std::nullopt;
    rest = ArbBall::sub(std::move(*rest), std::move(*tb));
    // The bound, not the midpoint: a term with a pole at a constant that may
    // be 0 (1/z, z an unfolded 0) is the whole line, whose midpoint 0 would
    // read as an exact match.
    const double r = std::max(std::abs(rest->upper_f64()), std::abs(rest->lower_f64()));
    if (!std::isfinite(r)) return std::nullopt;
    out.push_back(r);
  }
  return out;
}

}  // namespace

// Returns the longest prefix of terms that behaves like an asymptotic expansion of f at x = 100,
// 10^4 and 10^6. The first term to fail a test ends the scan, so later ones are dropped too. The
// result is empty when f has no finite value at one of the points.
IdList gate_at_large_x(ExprId f, ExprId x, const IdList& terms, const ExprPool& pool) {
  constexpr double kPoints[3] = {100.0, 1e4, 1e6};
  if (terms.empty()) return {};
  double fv[3];
  for (int i = 0; i < 3; ++i) {
    auto v = jit::eval_f64(f, {{x, kPoints[i]}}, pool);
    if (!v || !std::isfinite(*v)) return {};
    fv[i] = *v;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::array<double, 3>> values;
  for (ExprId term : terms) {
    std::array<double, 3> tv{};
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
      auto v = jit::eval_f64(term, {{x, kPoints[i]}}, pool);
      ok = v && std::isfinite(*v);
      if (ok) tv[i] = *v;
    }
    // A failure at one point marks the term at all three; the scan below stops there but keeps the
    // terms before it.
    if (!ok) tv = {nan, nan, nan};
    values.push_back(tv);
  }
  std::optional<std::vector<double>> precise[3];
  for (int i = 0; i < 3; ++i) precise[i] = precise_residuals(f, x, terms, kPoints[i], pool);
  double sum[3] = {0, 0, 0};
  std::size_t j = 0;
  for (; j < terms.size(); ++j) {
    const auto& v = values[j];
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) break;
    if (j > 0) {
      const auto& prev = values[j - 1];
      // Each term must be no larger than its predecessor at every point, and their ratio must not
      // grow with x beyond rounding. For 1/x followed by -1/x^2 the ratios are 0.01, 10^-4 and
      // 10^-6. A zero predecessor stops the scan before the division.
      if (prev[0] == 0 || prev[1] == 0 || prev[2] == 0) break;
      double r[3];
      for (int i = 0; i < 3; ++i) r[i] = std::abs(v[i] / prev[i]);
      if (r[0] > 1 || r[1] > 1 || r[2] > 1) break;
      if (r[1] > r[0] * 1.000000001 || r[2] > r[1] * 1.000000001) break;
    }
    double q[3];
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
      sum[i] += v[i];
      // The double-precision sum is kept up for every term because any point may lack ball
      // residuals.
      const double e = precise[i] ? (*precise[i])[j] : std::abs(fv[i] - sum[i]);
      if (e > 8 * std::abs(v[i]) + 1e-12) ok = false;
      // q is the residual relative to the term. For f = 1/(x + 1) and the term 1/x it is about
      // 0.0099, 10^-4 and 10^-6, which passes. The 1e-12 allowances let through terms that match f
      // up to rounding.
      q[i] = v[i] == 0 ? e : e / std::abs(v[i]);
    }
    if (!ok) break;
    // Written as negated comparisons so that a NaN, which fails every comparison, rejects the
    // term.
    if (!(q[1] <= 8 * q[0] + 1e-12) || !(q[2] <= 8 * q[1] + 1e-12)) break;
    // The residual after a true term is smaller than the term, and relative
    // to it shrinks from x = 100 to 10^6 (by x^-1, or by 1/log x past a log):
    // a term far larger than f (1/(z·x) for 1/(z·x + 1) with z an unfolded 0)
    // keeps |f − term| ≈ |term| at every point and is no leading term.
    if (!(q[2] < 1) || !(q[2] <= 0.5 * q[0] + 1e-12)) break;
  }
  // j is the index of the first rejected term, or the number of terms when none was rejected.
  return IdList(terms.begin(), terms.begin() + static_cast<std::ptrdiff_t>(j));
}

namespace {

IdList first_terms(const std::vector<InfinityTerm>& records, std::uint64_t n) {
  IdList out;
  for (std::size_t i = 0; i < records.size() && i < n; ++i) out.push_back(records[i].term);
  return out;
}

// Splits s = log(y) with y = x^k · R into k·log(x) + log(R) and expands log(R) in powers of x. For
// y = x^2 + x, k is 2 and log(1 + 1/x) supplies 1/x, -1/(2·x^2) and so on. n_terms must be at
// least 1, since n_terms - 1 would wrap; asymptotic_expand rejects 0 beforehand.
std::expected<IdList, AsymptoticError> log_peel(ExprId s, ExprId y, ExprId x, std::uint64_t n_terms, ExprPool& pool) {
  const ExprId t = expansion_symbol(pool);
  const ExprId y1 = simp(pool.subs(y, {{x, pool.pow(t, pool.integer(-1))}}), pool);
  auto lp = leading_power(y1, t, pool);
  // Only a y with a negative power of t, one that grows with x, is taken; otherwise there is no
  // positive k to split off.
  if (!lp || lp->first >= 0) return std::unexpected(AsymptoticError::unsupported_scale());
  const std::int64_t k = -lp->first;
  const ExprId L = simp(pool.mul({pool.integer_i64(k), pool.func(fn::log, {x})}), pool);
  const ExprId R = simp(pool.mul({y, pool.pow(pool.pow(x, pool.integer_i64(k)), pool.integer(-1))}), pool);
  auto rest = expand_at_infinity(pool.func(fn::log, {R}), x, capped_order(n_terms, 1, 6), pool);
  if (!rest) return std::unexpected(rest.error());
  // The logarithm uses up one of the n_terms places. When log(R) has no non-zero terms, as for y =
  // x^2, it is the only candidate.
  IdList candidates{L};
  for (ExprId term : first_terms(*rest, n_terms - 1))
    if (!is_integer_zero(term, pool)) candidates.push_back(term);
  IdList kept = gate_at_large_x(s, x, candidates, pool);
  if (kept.empty()) return std::unexpected(AsymptoticError::unsupported_scale());
  return kept;
}

// Sets aside the first factor that is log(x) itself or an exp whose argument contains x, expands
// the product of the others, and multiplies each term by the factor set aside. For log(x)·x/(x +
// 1) the rest gives 1, -1/x and so on, hence log(x), -log(x)/x. A second such factor stays in the
// rest, which must then have an expansion of its own.
std::expected<IdList, AsymptoticError> product_peel(const IdList& factors, ExprId x, std::uint64_t n_terms,
                                                    ExprPool& pool) {
  std::optional<ExprId> peeled;
  IdList rest;
  for (ExprId factor : factors) {
    if (!peeled) {
      if (const auto* f = pool.node(factor).get_if<node::Func>(); f && f->args.size() == 1) {
        const bool log_x = f->name == fn::log && f->args[0] == x;
        const bool exp_g = f->name == fn::exp && contains_subexpr(f->args[0], x, pool);
        if (log_x || exp_g) {
          peeled = factor;
          continue;
        }
      }
    }
    rest.push_back(factor);
  }
  if (!peeled) return std::unexpected(AsymptoticError::unsupported_scale());
  const ExprId R = rest.empty() ? pool.integer(1) : simp(pool.mul(rest), pool);
  auto records = expand_at_infinity(R, x, capped_order(n_terms, 2, 8), pool);
  if (!records) return std::unexpected(records.error());
  if (records->empty()) return std::unexpected(AsymptoticError::unsupported_scale());
  IdList candidates;
  for (ExprId term : first_terms(*records, n_terms)) candidates.push_back(simp(pool.mul({*peeled, term}), pool));
  // The gate compares with the whole product, since the candidates already carry the peeled
  // factor.
  IdList kept = gate_at_large_x(simp(pool.mul(factors), pool), x, candidates, pool);
  if (kept.empty()) return std::unexpected(AsymptoticError::unsupported_scale());
  return kept;
}

}  // namespace

// Tries the direct expansion first and the peels only when it fails, is empty or loses all its
// terms in the gate. The result is never empty on success but can hold fewer than n_terms terms.
std::expected<IdList, AsymptoticError> asymptotic_expand(ExprId f, ExprId x, std::uint64_t n_terms, ExprPool& pool) {
  if (n_terms == 0) return std::unexpected(AsymptoticError::invalid_argument());
  const ExprId s = simp(f, pool);
  // The order exceeds n_terms because zero coefficients are dropped: three terms of 1/(x^2 + 1)
  // already need five coefficients, 1, 0, -1, 0, 1.
  if (auto direct = expand_at_infinity(s, x, capped_order(n_terms, 2, 8), pool); direct && !direct->empty()) {
    IdList kept = gate_at_large_x(s, x, first_terms(*direct, n_terms), pool);
    if (!kept.empty()) return kept;
  }
  const ExprData n = pool.node(s);
  // The peels look only at the outermost node, so a sum that the direct route cannot handle ends
  // in unsupported_scale.
  if (const auto* fn = n.get_if<node::Func>(); fn && fn->name == fn::log && fn->args.size() == 1)
    return log_peel(s, fn->args[0], x, n_terms, pool);
  if (const auto* m = n.get_if<node::Mul>()) return product_peel(m->factors, x, n_terms, pool);
  return std::unexpected(AsymptoticError::unsupported_scale());
}

}  // namespace vantorel::asymptotic
