#pragma once
// Complex double arithmetic on principal branches (internal).
//
// Angles lie in (-π, π]: a zero imaginary part counts as +0 wherever an
// angle is taken, so a value on the negative real axis has angle +π whatever
// the sign of its zero (log(-1) = iπ even for conjugate(-1)).
#include <cstdint>
#include <expected>

#include "core/eval/error.hpp"
#include "core/eval/eval.hpp"

namespace vantorel::eval::cx {

inline Complex add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex mul(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline bool is_zero(Complex z) { return z.re == 0.0 && z.im == 0.0; }

// The principal angle atan2(y, x) with y = -0 read as +0.
double angle(Complex z);
// log |z|
double log_abs(Complex z);

// log z; branch_cut at 0.
std::expected<Complex, EvalError> log(Complex z);
// Principal square root (non-negative real part); sqrt(0) = 0.
Complex sqrt(Complex z);
// acos(z) = π/2 + i·log(i·z + sqrt(1 - z²)); branch_cut where the log's
// argument vanishes.
std::expected<Complex, EvalError> acos(Complex z);

// z^n by binary exponentiation; ZeroToNegativePower for 0^n (n < 0), and
// NonFinite when the reciprocal of z^|n| cannot be formed.
std::expected<Complex, EvalError> powi(Complex z, std::int64_t n);
// z^w = exp(w·log z) on the principal branch; 0^w is 0 for a positive real
// w and fails otherwise.
std::expected<Complex, EvalError> pow(Complex z, Complex w);

}  // namespace vantorel::eval::cx
