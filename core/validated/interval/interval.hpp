#pragma once
// Directed-rounding intervals [lo, hi] of two MPFR floats, and the interval
// evaluation of expressions in one variable.
//
// Every endpoint is computed by MPFR in one correctly rounded step: lower
// ends toward −∞, upper ends toward +∞, at the interval's precision, so the
// true set always lies inside. Operations return no interval when the
// argument leaves the function's real domain or when an endpoint would be
// NaN or out of order; infinite endpoints are allowed (log at 0, the
// reciprocal across 0). The evaluator uses no derivatives, so it still
// bounds a function at the end of its domain (asin at 1, sqrt at 0) where
// no Taylor model exists. Plain owned values; nothing is shared.
#include <cstdint>
#include <optional>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;

struct Interval {
  BigFloat lo, hi;
  std::uint32_t prec;

  // The interval, or none when an endpoint is NaN or lo > hi. A precision of
  // 0, or one whose guard bits overflow 32 bits, panics ("precision out of range").
  static std::optional<Interval> make(BigFloat lo, BigFloat hi, std::uint32_t prec);
  // [x, x] rounded to nearest at prec; none for NaN.
  static std::optional<Interval> from_f64(std::uint32_t prec, double x);
  // [lo, hi] of any floats, rounded outward to prec.
  static std::optional<Interval> outward(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec);

  enum class Direction : std::uint8_t { Down, Up };
  // x·y rounded at prec in the direction; 0·∞ is +0; none for NaN.
  static std::optional<BigFloat> endpoint_product(const BigFloat& x, const BigFloat& y, Direction d,
                                                  std::uint32_t prec);

  static std::optional<Interval> add(const Interval& a, const Interval& b);  // a's precision
  static std::optional<Interval> mul(const Interval& a, const Interval& b);  // a's precision
  static std::optional<Interval> recip(const Interval& x);
  static std::optional<Interval> powi(const Interval& x, std::int64_t n);
  static std::optional<Interval> abs(const Interval& x);

  static std::optional<Interval> exp(const Interval& x);
  static std::optional<Interval> log(const Interval& x);
  static std::optional<Interval> sqrt(const Interval& x);
  enum class Trig : std::uint8_t { Sin, Cos };
  // Midpoint value ± half-width (Lipschitz 1), clamped to [−1, 1].
  static std::optional<Interval> sin_cos(const Interval& x, Trig which);
  static std::optional<Interval> asin(const Interval& x);
  static std::optional<Interval> acos(const Interval& x);
  static std::optional<Interval> atan(const Interval& x);
  static std::optional<Interval> sinh(const Interval& x);
  static std::optional<Interval> cosh(const Interval& x);
  static std::optional<Interval> tanh(const Interval& x);
  static std::optional<Interval> asinh(const Interval& x);
  static std::optional<Interval> acosh(const Interval& x);
  static std::optional<Interval> atanh(const Interval& x);
  static std::optional<Interval> erf(const Interval& x);
  static std::optional<Interval> erfc(const Interval& x);
};

namespace interval {

inline constexpr std::size_t INTERVAL_EVAL_MAX_DEPTH = 256;

// An enclosure of the values of `expr` for v in X, at precision prec: the
// variable v, numbers, +, ·, powers and the functions the primitive registry
// encloses (functions.hpp). Anything else (another symbol, pi included, a
// Piecewise, a relation, nesting deeper than INTERVAL_EVAL_MAX_DEPTH) gives
// none. The first call passes depth 0. The pool is only read.
std::optional<Interval> eval_node(ExprId expr, const ExprPool& pool, ExprId v, const Interval& X,
                                  std::uint32_t prec, std::size_t depth = 0);

}  // namespace interval
}  // namespace vantorel
