#include "core/eval/complex_ops.hpp"

#include <cmath>

namespace vantorel::eval::cx {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

EvalError branch_cut() { return fail::Unsupported{"branch_cut"}; }

Complex powu(Complex z, std::uint64_t m) {
  Complex acc{1.0, 0.0};
  while (m != 0) {
    if (m & 1) acc = mul(acc, z);
    m >>= 1;
    if (m != 0) z = mul(z, z);
  }
  return acc;
}

}  // namespace

double angle(Complex z) { return std::atan2(z.im == 0.0 ? 0.0 : z.im, z.re); }

double log_abs(Complex z) { return std::log(std::hypot(z.re, z.im)); }

std::expected<Complex, EvalError> log(Complex z) {
  if (is_zero(z)) return std::unexpected(branch_cut());
  return Complex{log_abs(z), angle(z)};
}

Complex sqrt(Complex z) {
  if (is_zero(z)) return {0.0, 0.0};
  double r = std::sqrt(std::hypot(z.re, z.im));
  double half = angle(z) / 2.0;
  return {r * std::cos(half), r * std::sin(half)};
}

std::expected<Complex, EvalError> acos(Complex z) {
  // Step by step with complex constants of imaginary part +0 and four-term
  // products, so that 1 - z² keeps a +0 imaginary part for real z and the
  // values beyond ±1 land on the upper or lower lip as the principal branch
  // requires.
  const double x = z.re, y = z.im;
  const double c = x * x - y * y, d = 2.0 * x * y;
  const Complex w{(-c - 0.0 * d) + 1.0, (0.0 * c - d) + 0.0};
  const Complex s = sqrt(w);
  const Complex u{(0.0 * x - y) + s.re, (x + 0.0 * y) + s.im};
  if (is_zero(u)) return std::unexpected(branch_cut());
  const double h = std::log(std::sqrt(u.re * u.re + u.im * u.im));
  const double t = std::atan2(u.im, u.re);
  return Complex{(0.0 * h - t) + kHalfPi, (h + 0.0 * t) + 0.0};
}

std::expected<Complex, EvalError> powi(Complex z, std::int64_t n) {
  if (n == 0) return Complex{1.0, 0.0};
  if (n > 0) return powu(z, static_cast<std::uint64_t>(n));
  if (is_zero(z)) return std::unexpected(fail::ZeroToNegativePower{});
  // |n| as an unsigned number, so n = -2^63 has a magnitude too.
  const Complex w = powu(z, static_cast<std::uint64_t>(-(n + 1)) + 1);
  const double g = w.re * w.re + w.im * w.im;
  if (g == 0.0 || !std::isfinite(g)) return std::unexpected(fail::NonFinite{});
  return Complex{w.re / g, -w.im / g};
}

std::expected<Complex, EvalError> pow(Complex z, Complex w) {
  const double p = w.re, q = w.im;
  if (is_zero(z)) {
    if (q == 0.0 && p > 0.0) return Complex{0.0, 0.0};
    if (q == 0.0 && p == 0.0) return std::unexpected(branch_cut());
    return std::unexpected(fail::ZeroToNegativePower{});
  }
  const double l = log_abs(z), th = angle(z);
  const double r = std::exp(p * l - q * th);
  const double phi = q * l + p * th;
  return Complex{r * std::cos(phi), r * std::sin(phi)};
}

}  // namespace vantorel::eval::cx
