#pragma once
// Numeric evaluation of expressions under bindings of their symbols.
//
//   eval_f64      double precision; knows sqrt, sin, cos, exp and log
//   eval_exact    exact rationals; no functions, integer powers only
//   eval_complex  complex double precision on principal branches
//
// A binding applies to the Symbol node with that id. The evaluators never
// simplify and never create nodes; the pool is only read, so any number of
// threads may evaluate at once. Within one call every distinct node is
// evaluated once (a shared subterm costs one visit), and the first error met
// in evaluation order ends the call. Callers run the pool's depth guard first.
#include <cstdint>
#include <expected>
#include <unordered_map>

#include "core/common/bignum.hpp"
#include "core/eval/error.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;

namespace eval {

// A complex double (re, im). Kept as a plain pair rather than std::complex so
// every formula controls its own signed zeros.
struct Complex {
  double re = 0.0;
  double im = 0.0;
  bool operator==(const Complex&) const = default;
};

using F64Bindings = std::unordered_map<ExprId, double>;
using ExactBindings = std::unordered_map<ExprId, BigRat>;
using ComplexBindings = std::unordered_map<ExprId, Complex>;

// ---- double precision ----------------------------------------------------------
// Infinite and NaN results are values here (1/0, log(-1), overflow).
std::expected<double, EvalError> eval_f64(ExprId id, const ExprPool& pool,
                                          const F64Bindings& bindings);
// eval_f64, with an infinite or NaN result turned into NonFinite.
std::expected<double, EvalError> eval_f64_checked(ExprId id, const ExprPool& pool,
                                                  const F64Bindings& bindings);

// ---- exact ---------------------------------------------------------------------
// "pi" has no exact value: it is unbound here like any other symbol.
std::expected<BigRat, EvalError> eval_exact(ExprId id, const ExprPool& pool,
                                            const ExactBindings& bindings);
// q^n exactly. Powers whose result would exceed about 2^24 bits fail with
// Unsupported "exact_pow_overflow"; 0^n for n < 0 is ZeroToNegativePower.
std::expected<BigRat, EvalError> exact_pow(const BigRat& q, const BigInt& n);
// Largest exact intermediate (numerator plus denominator bits) that sums and
// products may build, twice the largest power; beyond it they fail like an
// overflowing power.
inline constexpr std::uint64_t kMaxExactBits = std::uint64_t{1} << 25;

// ---- complex -------------------------------------------------------------------
// The Complex-domain symbol "I" is the imaginary unit and "pi" is π unless
// bound. Branch points fail with Unsupported "branch_cut".
std::expected<Complex, EvalError> eval_complex(ExprId id, const ExprPool& pool,
                                               const ComplexBindings& bindings);
// eval_complex, with an infinite or NaN part turned into NonFinite.
std::expected<Complex, EvalError> eval_complex_checked(ExprId id, const ExprPool& pool,
                                                       const ComplexBindings& bindings);

}  // namespace eval
}  // namespace vantorel
