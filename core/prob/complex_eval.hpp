#pragma once
// Complex values of closed forms at a parameter point, at 192 bits, and the
// gate that checks a characteristic function with them.
//
// A characteristic function is complex-valued, and so is its closed form
// (e^(i·mu·t − sigma²t²/2)); the check compares its real and imaginary parts
// with quadratures of ∫p(x)cos(tx)dx and ∫p(x)sin(tx)dx. The evaluator
// covers exactly the nodes such forms are built from: numbers, the bound
// symbols, pi and the imaginary unit, sums, products, powers and exp, log,
// cos, sin, sqrt of one argument. It gives plain values (no error bound) or
// nothing: an unbound symbol, another node, a principal logarithm (or a
// non-integer power) of zero or of a negative real, the inverse of zero and
// nesting deeper than COMPLEX_EVAL_MAX_DEPTH all give nothing. Integer powers
// go by square-and-multiply, charging the budget at every step, so that a
// power of a large exponent costs its bit length and stays interruptible.
#include <cstdint>
#include <expected>
#include <optional>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "core/prob/dists.hpp"
#include "core/prob/mod.hpp"
#include "core/prob/verify.hpp"

namespace vantorel::verify {

// The root is at depth 0; a node deeper than this gives nothing.
inline constexpr std::uint32_t COMPLEX_EVAL_MAX_DEPTH = 64;

// A pair of 192-bit floats; every operation rounds to nearest at VERIFY_PREC.
struct ComplexFloat {
  BigFloat re{VERIFY_PREC}, im{VERIFY_PREC};

  static ComplexFloat from_real(const BigFloat& x);
  static ComplexFloat add(const ComplexFloat& a, const ComplexFloat& b);
  static ComplexFloat mul(const ComplexFloat& a, const ComplexFloat& b);
  // (e^re·cos im, e^re·sin im)
  static ComplexFloat exp(const ComplexFloat& z);
  // (log |z|, atan2(im, re)); nothing on 0 and on the negative real axis.
  static std::optional<ComplexFloat> log(const ComplexFloat& z);
  bool finite() const;
};

// A value, nothing, or the budget stop met on the way.
using ComplexOutcome = std::expected<std::optional<ComplexFloat>, BudgetExceeded>;

// z^w: an integer w with |w| < 2^32 by square-and-multiply (then inverted
// for w < 0; 0^0 = 1), any other w as exp(w·log z) on the principal branch.
ComplexOutcome complex_pow(const ComplexFloat& z, const ComplexFloat& w);
ComplexOutcome eval_complex_float(ExprId expr, const AdmissiblePoint& point, const ExprPool& pool);
// x rounded to nearest at prec bits.
BigFloat float_from_f64(std::uint32_t prec, double x);

// The sample arguments of the characteristic-function gate, and the largest
// mass its integration window may leave outside.
inline constexpr double CHARFUN_SAMPLE_T[3] = {0.4, -0.9, 1.3};
inline constexpr double TAIL_MASS_LIMIT = 1e-22;
inline constexpr int CHARFUN_WINDOW_TRIES = 8;

// phi (an expression in t and the law's parameters) against quadratures of
// the law's ∫p(x)cos(tx)dx and ∫p(x)sin(tx)dx (sums for the discrete laws)
// at the admissible points and the sample arguments, and, where the
// transform table takes the law's density, against its Fourier transform at
// −t/2π. The evidence's `fourier` flag says whether that cross-check ran.
ProbResult<VerifyEvidence> charfun_gate(ExprId phi, ExprId t, const Distribution& dist, ExprPool& pool);

}  // namespace vantorel::verify
