// Every complex root of one polynomial in one unknown, each proved by the
// Krawczyk test: the roots of the squarefree part are approximated by the
// Aberth iteration in doubles and then proved and narrowed in balls.
#include <algorithm>
#include <cmath>

#include "core/poly/qpoly.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/homotopy_ball.hpp"
#include "core/solver/homotopy_system.hpp"

namespace vantorel::solver::homotopy {
namespace {

constexpr std::int64_t kMaxIsolationDegree = 400;

Complex cdiv(Complex a, Complex b) {
  const double d = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

// The Aberth iteration on the monic c (constant term first, roots near the
// unit circle after scaling), from points on a circle turned by `twist`.
std::vector<Complex> aberth(const std::vector<double>& c, double twist) {
  const std::size_t d = c.size() - 1;
  std::vector<Complex> z(d);
  for (std::size_t k = 0; k < d; ++k) {
    const double t = 2 * M_PI * (static_cast<double>(k) + 0.25 + twist) / static_cast<double>(d);
    z[k] = {std::cos(t), std::sin(t)};
  }
  for (int sweep = 0; sweep < 400; ++sweep) {
    double change = 0;
    for (std::size_t k = 0; k < d; ++k) {
      Complex p{0, 0}, dp{0, 0};
      for (std::size_t i = d + 1; i-- > 0;) {
        dp = dp * z[k] + p;
        p = p * z[k] + Complex{c[i], 0};
      }
      if (p.re == 0 && p.im == 0) continue;
      const Complex ratio = cdiv(p, dp);
      Complex sum{0, 0};
      for (std::size_t j = 0; j < d; ++j)
        if (j != k) sum = sum + cdiv({1, 0}, z[k] - z[j]);
      const Complex step = cdiv(ratio, Complex{1, 0} - ratio * sum);
      if (!std::isfinite(step.re) || !std::isfinite(step.im)) continue;
      z[k] = z[k] - step;
      change = std::max(change, std::hypot(step.re, step.im) / (1 + std::hypot(z[k].re, z[k].im)));
    }
    if (change < 1e-15) break;
  }
  return z;
}

}  // namespace

std::optional<std::vector<ProvedRoot>> isolate_complex_roots(const GbPoly& poly) {
  if (poly.n_vars != 1) return std::nullopt;
  std::int64_t degree = -1;
  for (const auto& [e, c] : poly.terms) degree = std::max<std::int64_t>(degree, e[0]);
  if (degree < 1 || degree > kMaxIsolationDegree) return std::nullopt;
  QPoly q(static_cast<std::size_t>(degree + 1), BigRat());
  for (const auto& [e, c] : poly.terms) q[e[0]] = c;
  const QPoly g = QPoly::gcd(q, QPoly::derivative(q));
  const QPoly s = QPoly::monic(QPoly::quo(q, g));
  const std::size_t d = static_cast<std::size_t>(QPoly::degree(s));
  GbPoly square_free = GbPoly::constant(BigRat(), 1);
  for (std::size_t i = 0; i <= d; ++i)
    square_free = GbPoly::add(square_free, GbPoly::monomial({static_cast<std::uint32_t>(i)}, s[i]));
  const BallSystem ball({square_free});
  // Doubles of the coefficients with the roots scaled toward the unit
  // circle: x = ρ·u, ρ from the geometric mean of the root sizes.
  std::vector<double> c(d + 1);
  for (std::size_t i = 0; i <= d; ++i) c[i] = mpq_get_d(s[i].get());
  std::size_t low = 0;
  while (low < d && c[low] == 0) ++low;
  const double rho = low == d ? 1.0 : std::pow(std::fabs(c[low]), 1.0 / static_cast<double>(d - low));
  const double r = (rho > 0 && std::isfinite(rho)) ? rho : 1.0;
  std::vector<double> scaled(d + 1);
  for (std::size_t i = 0; i <= d; ++i) scaled[i] = c[i] * std::pow(r, static_cast<double>(i) - static_cast<double>(d));
  for (double v : scaled)
    if (!std::isfinite(v)) return std::nullopt;
  for (double twist : {0.0, 0.37, 0.71}) {
    std::vector<ProvedRoot> roots;
    bool ok = true;
    for (Complex u : aberth(scaled, twist)) {
      const std::vector<Complex> z{Complex{u.re * r, u.im * r}};
      std::optional<ProvedRoot> proof;
      if (std::fabs(z[0].im) <= 1e-6 * std::max(1.0, std::fabs(z[0].re))) proof = prove_root(ball, z, true, 128);
      if (!proof) proof = prove_root(ball, z, false, 128);
      if (!proof || std::any_of(roots.begin(), roots.end(), [&](const ProvedRoot& o) { return may_coincide(o, *proof); })) {
        ok = false;
        break;
      }
      roots.push_back(std::move(*proof));
    }
    if (ok && roots.size() == d) return roots;
  }
  return std::nullopt;
}

}  // namespace vantorel::solver::homotopy
