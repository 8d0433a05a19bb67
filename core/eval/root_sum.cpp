#include "core/eval/root_sum.hpp"

#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/eval/complex_ops.hpp"
#include "core/eval/eval.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel::root_sum {
namespace {

using eval::Complex;

constexpr std::int64_t kMaxDegree = 64;
// Above this degree a small residual alone says too little about a root
// found in double precision: each root must also be isolated (see isolated).
constexpr std::int64_t kPlainDegree = 24;
constexpr double kIsolationTolerance = 1e-9;
constexpr int kMaxSweeps = 500;
constexpr double kConverged = 1e-15;
constexpr double kResidualTolerance = 1e-6;
constexpr double kCancelTolerance = 1e-6;

bool finite(Complex z) { return std::isfinite(z.re) && std::isfinite(z.im); }
double modulus(Complex z) { return std::hypot(z.re, z.im); }
Complex sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }

// Durand–Kerner (Weierstrass) iteration on a monic polynomial b (lowest
// degree first, b.back() == 1). Roots updated in place within a sweep, so
// later roots see the earlier updates. None when the iteration degenerates.
std::optional<std::vector<Complex>> durand_kerner(const std::vector<double>& b) {
  const std::size_t k = b.size() - 1;
  std::vector<Complex> y(k);
  Complex seed{1.0, 0.0};
  for (std::size_t j = 0; j < k; ++j) {
    y[j] = seed;
    seed = eval::cx::mul(seed, Complex{0.4, 0.9});
  }
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    double change = 0.0;
    for (std::size_t j = 0; j < k; ++j) {
      Complex d{1.0, 0.0};
      for (std::size_t i = 0; i < k; ++i)
        if (i != j) d = eval::cx::mul(d, sub(y[j], y[i]));
      const double dm = modulus(d);
      if (dm == 0.0 || !std::isfinite(dm)) return std::nullopt;
      Complex p{0.0, 0.0};
      for (std::size_t i = k + 1; i-- > 0;) p = eval::cx::add(eval::cx::mul(p, y[j]), {b[i], 0.0});
      const double d2 = d.re * d.re + d.im * d.im;
      const Complex delta{(p.re * d.re + p.im * d.im) / d2, (p.im * d.re - p.re * d.im) / d2};
      y[j] = sub(y[j], delta);
      if (!finite(y[j])) return std::nullopt;
      change = std::max(change, modulus(delta) / (modulus(y[j]) + 1.0));
    }
    if (change < kConverged) break;
  }
  return y;
}

// |p(z)| small against the size of the terms of p at z.
bool passes_residual(const std::vector<double>& c, Complex z) {
  Complex p{0.0, 0.0};
  double bound = 0.0;
  const double r = modulus(z);
  for (std::size_t i = c.size(); i-- > 0;) {
    p = eval::cx::add(eval::cx::mul(p, z), {c[i], 0.0});
    bound = bound * r + std::fabs(c[i]);
  }
  return modulus(p) <= kResidualTolerance * std::max(bound, 1.0);
}

// Smith's discs for the approximate roots y of the monic b: the disc about
// y_j of radius k·|b(y_j)|/∏_{i≠j}|y_j − y_i| holds a root, and disjoint discs
// hold one root each. |b(y_j)| is taken with a bound on its rounding error.
// True when the discs are pairwise disjoint and each radius is below
// kIsolationTolerance relative to its centre: every root is then known to
// about nine digits.
bool isolated(const std::vector<double>& b, const std::vector<Complex>& y) {
  const std::size_t k = y.size();
  const double eps = std::numeric_limits<double>::epsilon();
  std::vector<double> radius(k);
  for (std::size_t j = 0; j < k; ++j) {
    Complex p{0.0, 0.0};
    double size = 0.0;
    const double m = modulus(y[j]);
    for (std::size_t i = k + 1; i-- > 0;) {
      p = eval::cx::add(eval::cx::mul(p, y[j]), {b[i], 0.0});
      size = size * m + std::fabs(b[i]);
    }
    double d = 1.0;
    for (std::size_t i = 0; i < k; ++i)
      if (i != j) d *= modulus(sub(y[j], y[i]));
    if (d == 0.0 || !std::isfinite(d)) return false;
    radius[j] = static_cast<double>(k) * (modulus(p) + 4.0 * static_cast<double>(k) * eps * size) / d;
    if (!(radius[j] <= kIsolationTolerance * std::max(m, 1.0))) return false;
  }
  for (std::size_t j = 0; j < k; ++j)
    for (std::size_t i = j + 1; i < k; ++i)
      if (radius[i] + radius[j] >= modulus(sub(y[i], y[j]))) return false;
  return true;
}

std::optional<std::vector<Complex>> roots_of(ExprId poly, ExprId var, const ExprPool& pool) {
  auto up = UniPoly::from_symbolic_rational(poly, var, pool);
  if (!up) return std::nullopt;
  const std::int64_t deg = up->degree();
  if (deg < 1 || deg > kMaxDegree) return std::nullopt;
  std::vector<double> c;
  for (const BigInt& z : up->coefficients()) {
    c.push_back(mpz_get_d(z.get()));  // truncates toward zero
    if (!std::isfinite(c.back())) return std::nullopt;
  }
  std::size_t s = 0;
  while (c[s] == 0.0) ++s;
  const std::size_t t = c.size() - 1;
  std::vector<Complex> roots(s, Complex{0.0, 0.0});
  const std::size_t k = t - s;
  if (k == 0) return roots;

  std::vector<double> a(k + 1);
  for (std::size_t i = 0; i <= k; ++i) {
    a[i] = c[s + i] / c[t];
    if (!std::isfinite(a[i])) return std::nullopt;
  }
  // Scale so the roots lie near the unit circle.
  double radius = std::pow(std::fabs(a[0]), 1.0 / static_cast<double>(k));
  if (radius == 0.0 || !std::isfinite(radius)) radius = 1.0;
  std::vector<double> b(k + 1);
  for (std::size_t i = 0; i <= k; ++i) {
    b[i] = a[i] / std::pow(radius, static_cast<double>(k - i));
    if (!std::isfinite(b[i])) return std::nullopt;
  }
  auto y = durand_kerner(b);
  if (!y) return std::nullopt;
  if (static_cast<std::int64_t>(k) > kPlainDegree && !isolated(b, *y)) return std::nullopt;
  for (Complex r : *y) roots.push_back({radius * r.re, radius * r.im});
  for (Complex r : roots)
    if (!passes_residual(c, r)) return std::nullopt;
  return roots;
}

}  // namespace

std::optional<double> evaluate_numeric(ExprId poly, ExprId var, ExprId body,
                                       const std::unordered_map<ExprId, double>& bindings,
                                       const ExprPool& pool) {
  auto roots = roots_of(poly, var, pool);
  if (!roots) return std::nullopt;
  eval::ComplexBindings env;
  for (auto [id, x] : bindings) env.emplace(id, Complex{x, 0.0});
  double s_re = 0.0, s_im = 0.0, size = 0.0;
  for (Complex r : *roots) {
    env[var] = r;
    auto v = eval::eval_complex(body, pool, env);
    if (!v || !finite(*v)) return std::nullopt;
    s_re += v->re;
    s_im += v->im;
    size += std::fabs(v->re) + std::fabs(v->im);
  }
  if (!std::isfinite(s_re) || !std::isfinite(s_im)) return std::nullopt;
  if (std::fabs(s_im) > kCancelTolerance * std::max(size, 1.0)) return std::nullopt;
  return s_re;
}

}  // namespace vantorel::root_sum
