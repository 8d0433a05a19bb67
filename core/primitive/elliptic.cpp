// Elliptic integrals in double precision.
#include "core/primitive/elliptic.hpp"

#include <cstdint>
#include <limits>

namespace vantorel::primitive {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// K(m) for m < 1 by the arithmetic-geometric mean of 1 and √(1 - m).
double agm_k(double m) {
  double a = 1.0, b = std::sqrt(1.0 - m);
  for (int i = 0; i < 100; ++i) {
    if (std::fabs(a - b) <= std::fabs(a) * 1e-16) break;
    const double an = (a + b) * 0.5;
    b = std::sqrt(a * b);
    a = an;
  }
  return kPi / (2.0 * a);
}

// The incomplete integral of f over [0, φ] under the parameter test on m.
template <class F>
std::optional<double> incomplete(const F& f, double phi, double m) {
  if (m > 0.0) {
    const double s = m * sup_sin_squared(phi);
    if (!(s < 1.0)) return std::nullopt;  // also refuses NaN
  }
  if (phi == 0.0) return 0.0;
  const double f0 = f(0.0), fphi = f(phi), fmid = f(phi * 0.5);
  if (!std::isfinite(f0) || !std::isfinite(fphi) || !std::isfinite(fmid)) return std::nullopt;
  const double whole = (phi / 6.0) * (fphi + (f0 + 4.0 * fmid));
  return adaptive_simpson(f, 0.0, phi, f0, fphi, fmid, whole, 1e-11, 50);
}

}  // namespace

double sup_sin_squared(double phi) {
  if (std::isnan(phi)) phi = 0.0;
  const double lo = std::min(phi, 0.0), hi = std::max(phi, 0.0);
  const double sl = std::sin(lo), sh = std::sin(hi);
  const double m0 = std::max(sl * sl, sh * sh);
  // k0: the first odd multiple of π/2, (k0 + ½)π, at or above lo.
  const double k = std::ceil((lo - kHalfPi) / kPi);
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t k0;
  if (std::isnan(k)) {
    k0 = 0;
  } else if (k >= 9.223372036854775807e18) {
    k0 = kMax;
  } else if (k <= -9.223372036854775808e18) {
    k0 = kMin;
  } else {
    k0 = static_cast<std::int64_t>(k);
  }
  if (k0 > kMax - 4) return m0;
  for (std::int64_t j = 0; j < 4; ++j) {
    const double peak = static_cast<double>(k0 + j) * kPi + kHalfPi;
    if (lo <= peak && peak <= hi) return 1.0;
  }
  return m0;
}

std::optional<double> elliptic_k_f64(std::span<const double> values) {
  if (values.size() != 1) return std::nullopt;
  const double m = values[0];
  if (m >= 1.0) return std::nullopt;
  return agm_k(m);
}

std::optional<double> elliptic_e_f64(std::span<const double> values) {
  if (values.size() == 2) {
    const double phi = values[0], m = values[1];
    return incomplete([m](double t) { const double s = std::sin(t); return std::sqrt(1.0 - m * s * s); },
                      phi, m);
  }
  if (values.size() != 1) return std::nullopt;
  const double m = values[0];
  if (m >= 1.0) {
    if (std::fabs(m - 1.0) < 1e-15) return 1.0;
    return std::nullopt;
  }
  const double k = agm_k(m);
  double a = 1.0, b = std::sqrt(1.0 - m);
  double sum = m * 0.5, weight = 1.0;
  for (int i = 0; i < 40; ++i) {
    const double c = (a - b) * 0.5;
    if (std::fabs(c) <= std::fabs(a) * 1e-15) break;
    sum += weight * c * c;
    weight *= 2.0;
    const double an = (a + b) * 0.5;
    b = std::sqrt(a * b);
    a = an;
  }
  return k * (1.0 - sum);
}

std::optional<double> elliptic_f_f64(std::span<const double> values) {
  if (values.size() != 2) return std::nullopt;
  const double phi = values[0], m = values[1];
  return incomplete(
      [m](double t) { const double s = std::sin(t); return 1.0 / std::sqrt(1.0 - m * s * s); }, phi, m);
}

std::optional<double> elliptic_pi_f64(std::span<const double> values) {
  if (values.size() != 3) return std::nullopt;
  const double n = values[0], phi = values[1], m = values[2];
  // A zero of 1 - n sin²θ on [0, φ] is a pole of the integrand: refuse it
  // outright rather than integrate across it. sin² takes every value of
  // [0, sup] on [0, φ], so the pole is present exactly when n·sup >= 1.
  if (n > 0.0 && !(n * sup_sin_squared(phi) < 1.0)) return std::nullopt;
  if (std::isnan(n)) return std::nullopt;
  return incomplete(
      [n, m](double t) {
        const double s2 = std::sin(t) * std::sin(t);
        const double pole = 1.0 - n * s2;
        if (pole == 0.0) return std::numeric_limits<double>::quiet_NaN();
        return 1.0 / (pole * std::sqrt(1.0 - m * s2));
      },
      phi, m);
}

}  // namespace vantorel::primitive
