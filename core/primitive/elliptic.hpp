#pragma once
// Double-precision elliptic integrals in the parameter m:
//   K(m) = F(π/2, m),  E(φ, m) = ∫₀^φ √(1 - m sin²θ) dθ,
//   F(φ, m) = ∫₀^φ dθ/√(1 - m sin²θ),
//   Π(n, φ, m) = ∫₀^φ dθ/((1 - n sin²θ)√(1 - m sin²θ)).
// The complete integrals use the arithmetic-geometric mean, the incomplete
// ones adaptive Simpson quadrature. Each kernel takes the argument values of
// its primitive and yields none for a wrong count or outside the domain.
#include <cmath>
#include <optional>
#include <span>

namespace vantorel::primitive {

std::optional<double> elliptic_k_f64(std::span<const double> values);   // (m)
std::optional<double> elliptic_e_f64(std::span<const double> values);   // (m) or (φ, m)
std::optional<double> elliptic_f_f64(std::span<const double> values);   // (φ, m)
std::optional<double> elliptic_pi_f64(std::span<const double> values);  // (n, φ, m)

namespace detail {

// Integrand evaluations one quadrature may spend before it gives up: the
// refinement near a sharp peak would otherwise split down to 2^50 pieces.
inline constexpr long kSimpsonBudget = 1L << 22;

template <class F>
std::optional<double> simpson_step(const F& f, double a, double b, double fa, double fb, double fm,
                                   double whole, double eps, int depth, long& budget) {
  const double m = (a + b) * 0.5;
  const double l = (a + m) * 0.5;
  const double r = (b + m) * 0.5;
  if ((budget -= 2) < 0) return std::nullopt;
  const double fl = f(l);
  const double fr = f(r);
  if (!std::isfinite(fl) || !std::isfinite(fr)) return std::nullopt;
  const double left = ((m - a) / 6.0) * (fm + (fa + 4.0 * fl));
  const double right = ((b - m) / 6.0) * (fb + (fm + 4.0 * fr));
  const double delta = (left + right) - whole;
  // Besides the requested tolerance, stop once the difference is down to
  // the rounding noise of the two halves: halving further cannot improve it.
  const double noise = 8.0 * 2.220446049250313e-16 * (std::fabs(left) + std::fabs(right));
  if (depth == 0 || std::fabs(delta) <= 15.0 * eps || std::fabs(delta) <= noise) {
    return (left + right) + delta / 15.0;
  }
  const std::optional<double> lv = simpson_step(f, a, m, fa, fm, fl, left, eps * 0.5, depth - 1, budget);
  if (!lv) return std::nullopt;
  const std::optional<double> rv = simpson_step(f, m, b, fm, fb, fr, right, eps * 0.5, depth - 1, budget);
  if (!rv) return std::nullopt;
  return *lv + *rv;
}

}  // namespace detail

// Adaptive Simpson on [a, b] given f at a, b and the midpoint and the
// Simpson estimate of the whole interval; none as soon as a sample is not
// finite, or when the integrand needs more than detail::kSimpsonBudget
// samples. Each integrand gets its own instance.
template <class F>
std::optional<double> adaptive_simpson(const F& f, double a, double b, double fa, double fb,
                                       double fm, double whole, double eps, int depth) {
  long budget = detail::kSimpsonBudget;
  return detail::simpson_step(f, a, b, fa, fb, fm, whole, eps, depth, budget);
}

// The supremum of sin²θ for θ between 0 and φ.
double sup_sin_squared(double phi);

}  // namespace vantorel::primitive
