// Numeric roots of real polynomials and the recognition of doubles as exact
// constants: the numeric ground of the elliptic output.
#include "core/integrate/algebraic/elliptic_output.hpp"

#include <gmp.h>

#include <algorithm>
#include <cmath>

#include "core/common/function.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel::elliptic_output {
namespace {

// Approximates the roots of a real polynomial in double precision and guesses closed forms for
// doubles. Roots pass from complex_roots to split_roots, which separates reals from conjugate
// pairs, and real_roots_ascending keeps the reals. For constants, recognize_exact strips a
// candidate radical from its input and tests whether what remains is a small fraction, mostly
// through continued_fraction, or a whole number. The first match wins, so the order of its stages
// decides which form is returned. The functions share no state beyond these tolerances, and a
// match means numeric agreement, not proof.
constexpr int kMaxSweeps = 500;
constexpr double kConverged = 1e-14;
constexpr double kRealTolerance = 1e-7;  // |im| below this: a real root
constexpr double kPairTolerance = 1e-5;  // conjugates closer than this pair up
constexpr double kMatchTolerance = 1e-11;

// The squarefree integers 2 … 50, the radicands the recogniser tries.
std::vector<int> squarefree_table() {
  std::vector<int> table;
  for (int t = 2; t <= 50; ++t) {
    bool squarefree = true;
    // Testing p² for p up to √t is enough: 12 falls to 4 and 45 to 9, while 30 survives. The table
    // must stay ascending, because recognize_exact stops at its first entry above 30.
    for (int p = 2; p * p <= t; ++p)
      if (t % (p * p) == 0) squarefree = false;
    if (squarefree) table.push_back(t);
  }
  return table;
}

// Bases 2 … 50 whose fourth root is neither rational nor a square root.
bool fourth_root_base(int base) {
  const int r = static_cast<int>(std::lround(std::sqrt(static_cast<double>(base))));
  // Squares such as 36 have the fourth root √6, which the square-root stage tries. A factor f⁴, as
  // in 48 = 2⁴·3, gives 2·3^(1/4), which base 3 already reaches.
  if (r * r == base) return false;
  for (int f = 2; f * f * f * f <= base; ++f)
    if (base % (f * f * f * f) == 0) return false;
  return true;
}

ExprId number(std::int64_t p, std::int64_t q, ExprPool& pool) {
  return rational_to_expr(BigRat(BigInt::from_i64(p), BigInt::from_i64(q)), pool);
}

ExprId sqrt_of(int t, ExprPool& pool) { return pool.func(fn::sqrt, {pool.integer(t)}); }

// The exact binary fraction of a finite double, always a Rational node.
ExprId exact_binary(double b, ExprPool& pool) {
  BigRat r;
  // mpq_set_d converts without rounding but needs a finite b; recognize_exact has already answered
  // infinities and NaN with 0.
  mpq_set_d(r.get(), b);
  return pool.rational_big(r.num(), r.den());
}

// ±p/q·e for a continued-fraction match of |v|, the sign that of v.
std::optional<ExprId> scaled_match(double v, std::int64_t max_den, ExprId e, ExprPool& pool) {
  auto pq = continued_fraction(std::fabs(v), max_den);
  if (!pq) return std::nullopt;
  return scaled(v < 0 ? -pq->first : pq->first, pq->second, e, pool);
}

}  // namespace

std::optional<std::vector<Complex>> complex_roots(std::span<const double> c) {
  if (c.empty()) return std::nullopt;
  const std::size_t n = c.size() - 1;
  if (n == 0) return std::vector<Complex>{};
  std::vector<double> monic(c.begin(), c.end());
  for (double& v : monic) v /= c[n];
  std::vector<Complex> z(n);
  Complex power(1.0, 0.0);
  // The starts must be distinct, as the denominator below multiplies their differences, and not
  // all real: with real coefficients, real starts would stay real and never reach a complex pair.
  for (std::size_t k = 0; k < n; ++k, power *= Complex(0.4, 0.9)) z[k] = power;
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    double largest = 0;
    for (std::size_t k = 0; k < n; ++k) {
      Complex value(monic[n], 0.0);
      for (std::size_t i = n; i-- > 0;) value = value * z[k] + monic[i];
      Complex denominator(1.0, 0.0);
      // If the other approximations were exact roots, this product would make the step land on the
      // root. For degree 1 it is empty: 2x − 6 becomes x − 3, the value at the start 1 is −2, and
      // one step reaches 3.
      for (std::size_t j = 0; j < n; ++j)
        if (j != k) denominator *= z[k] - z[j];
      const Complex step = value / denominator;
      // Updated in place, so the roots that follow in this sweep already use the corrected value.
      z[k] -= step;
      largest = std::max(largest, std::abs(step));
    }
    if (largest < kConverged) break;
  }
  return z;
}

RootSplit split_roots(std::span<const Complex> roots) {
  RootSplit split;
  std::vector<bool> used(roots.size(), false);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (used[i]) continue;
    const Complex r = roots[i];
    if (std::fabs(r.imag()) < kRealTolerance) {
      split.reals.push_back(r.real());
      used[i] = true;
      continue;
    }
    std::optional<std::size_t> best;
    double best_distance = 0;
    // Earlier roots are either used or were left without a partner, so the search only looks
    // ahead.
    for (std::size_t j = i + 1; j < roots.size(); ++j) {
      if (used[j]) continue;
      // Zero for an exact conjugate: 1 + 2i and 1 − 2i have equal real parts and 2 + (−2) = 0, and
      // they are stored as (1, 2).
      const double d = std::fabs(roots[j].real() - r.real()) + std::fabs(r.imag() + roots[j].imag());
      if (!best || d < best_distance) best = j, best_distance = d;
    }
    if (best && best_distance < kPairTolerance) {
      split.pairs.emplace_back(r.real(), std::fabs(r.imag()));
      used[i] = used[*best] = true;
    }
  }
  return split;
}

std::optional<std::vector<double>> real_roots_ascending(std::span<const double> c) {
  auto roots = complex_roots(c);
  if (!roots) return std::nullopt;
  std::vector<double> reals = split_roots(*roots).reals;
  // An approximation that is not a number cannot be ordered: it is dropped.
  std::erase_if(reals, [](double r) { return !std::isfinite(r); });
  std::stable_sort(reals.begin(), reals.end());
  return reals;
}

std::optional<std::pair<std::int64_t, std::int64_t>> continued_fraction(double x, std::int64_t max_den) {
  // These seeds make the first convergent floor(x)/1. For x = 0.375 the partial quotients 0, 2, 1,
  // 2 give 0/1, 1/2, 1/3 and 3/8, and the last is returned.
  std::int64_t p2 = 0, p1 = 1, q2 = 1, q1 = 0;
  double y = x;
  for (int step = 0; step < 48; ++step) {
    const double a = std::floor(y);
    // Checked before the cast, since converting NaN or a value beyond int64 is undefined.
    if (!std::isfinite(a) || a > 1e15) return std::nullopt;
    const auto ai = static_cast<std::int64_t>(a);
    std::int64_t p, q, t;
    if (__builtin_mul_overflow(ai, p1, &t) || __builtin_add_overflow(t, p2, &p)) return std::nullopt;
    if (__builtin_mul_overflow(ai, q1, &t) || __builtin_add_overflow(t, q2, &q)) return std::nullopt;
    // Denominators do not shrink from one convergent to the next, so once q passes max_den no
    // later one can fit.
    if (q < 1 || q > max_den) return std::nullopt;
    if (std::fabs(static_cast<double>(p) / static_cast<double>(q) - x) <= (x + 1) * kMatchTolerance)
      return std::pair{p, q};
    p2 = p1, p1 = p, q2 = q1, q1 = q;
    y -= a;
    if (std::fabs(y) < 1e-15) return std::nullopt;
    y = 1 / y;
  }
  return std::nullopt;
}

ExprId scaled(std::int64_t p, std::int64_t q, ExprId e, ExprPool& pool) {
  const BigRat c(BigInt::from_i64(p), BigInt::from_i64(q));
  // A coefficient of 1 adds no product node, so a match of √2 itself comes back as the bare root.
  if (c == BigRat(BigInt(1), BigInt(1))) return e;
  if (p == -1 && q == 1) return pool.mul({pool.integer(-1), e});
  return pool.mul({rational_to_expr(c, pool), e});
}

// The tolerances here are double-precision decisions on purpose: a wrong
// guess costs only a failed certification of the candidate built from it.
ExprId recognize_constant(ExprPool& pool, double b) {
  if (auto e = recognize_exact(pool, b)) return *e;
  return exact_binary(b, pool);
}

std::optional<ExprId> recognize_exact(ExprPool& pool, double b) {
  // The bound keeps the cast inside int32 and turns away infinities; NaN fails the comparison too.
  // Larger whole numbers are left to the continued fraction, whose first convergent has
  // denominator 1.
  if (std::fabs(b) <= 2147483647.0 && b == std::trunc(b)) return pool.integer(static_cast<std::int32_t>(b));
  if (!std::isfinite(b)) return pool.integer(0);
  if (auto pq = continued_fraction(std::fabs(b), 4096)) return number(b < 0 ? -pq->first : pq->first, pq->second, pool);
  const std::vector<int> table = squarefree_table();
  for (int t : table)
    if (auto e = scaled_match(b / std::sqrt(static_cast<double>(t)), 256, sqrt_of(t, pool), pool)) return *e;
  for (int base = 2; base <= 50; ++base) {
    if (!fourth_root_base(base)) continue;
    const double r = std::pow(static_cast<double>(base), 0.25);
    if (auto e = scaled_match(b / r, 64, pool.pow(pool.integer(base), pool.rational(1, 4)), pool)) return *e;
    // Multiplying by the root tests for the negative power: 2^(−1/4) ≈ 0.8409 times 2^(1/4) is 1.
    if (auto e = scaled_match(b * r, 64, pool.pow(pool.integer(base), pool.rational(-1, 4)), pool)) return *e;
  }
  // Looks for b = (u + j·√t)/o, smallest o first. For b ≈ 1.618034, o = 2, t = 5 and j = 1 give
  // 3.236068 − 2.236068 = 1, hence 1/2 + (1/2)·√5.
  for (std::int64_t o = 1; o <= 24; ++o) {
    const double bo = b * static_cast<double>(o);
    for (int t : table) {
      const double root = std::sqrt(static_cast<double>(t));
      for (std::int64_t j = -32; j <= 32; ++j) {
        if (j == 0) continue;
        const double w = bo - static_cast<double>(j) * root;
        const double u = std::round(w);
        // The limit on u keeps its cast to int64 in range.
        if (std::fabs(u) <= 1e9 && std::fabs(w - u) <= (std::fabs(bo) + 1) * kMatchTolerance)
          return pool.add({number(static_cast<std::int64_t>(u), o, pool), scaled(j, o, sqrt_of(t, pool), pool)});
      }
    }
  }
  for (std::int64_t o = 1; o <= 16; ++o) {
    const double bo = b * static_cast<double>(o);
    for (std::size_t ci = 0; ci < table.size() && table[ci] <= 30; ++ci) {
      // Starting after ci tries each pair of radicands once and never two equal ones. √2 + √3 ≈
      // 3.1463 matches at o = 1, k = 1: (3.1463 − 1.7321)/1.4142 = 1.
      for (std::size_t di = ci + 1; di < table.size() && table[di] <= 30; ++di) {
        const double rc = std::sqrt(static_cast<double>(table[ci])), rd = std::sqrt(static_cast<double>(table[di]));
        for (std::int64_t k = -24; k <= 24; ++k) {
          if (k == 0) continue;
          const double w = (bo - static_cast<double>(k) * rd) / rc;
          const double u = std::round(w);
          if (u != 0 && std::fabs(u) <= 1e9 && std::fabs(w - u) <= (std::fabs(bo) + 1) * kMatchTolerance)
            return pool.add({scaled(static_cast<std::int64_t>(u), o, sqrt_of(table[ci], pool), pool),
                             scaled(k, o, sqrt_of(table[di], pool), pool)});
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace vantorel::elliptic_output
