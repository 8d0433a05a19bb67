#pragma once
// Term analysis of summands: t(k) read structurally (as stored, nothing
// guessed) into its term ratio r(k) = t(k+1)/t(k) ∈ Q(k), with the helpers
// the sum drivers and the product reader share.
//
// Accepted: constants (numbers and symbols other than k), polynomials in k
// with integer coefficients, integer powers, geometric factors c^(a·k+b)
// with rational c and integer slope a, and Γ(a·k+b) with an integer a ≥ 0
// and a rational b, x! read as Γ(x+1) and binomial(x, y) as
// Γ(x+1)/(Γ(y+1)·Γ(x−y+1)).
// Size limits, tested before the work they guard: a power, a geometric
// slope or a gamma slope needs at most kMaxFactorCount multiplications.
// Every multiplication block charges the budget; a stop is parked in the
// trip slot and the reader returns NotGosperSummable.
#include <cstdint>
#include <expected>
#include <string>

#include "core/budget/budget.hpp"
#include "core/common/bignum.hpp"
#include "core/holonomic/qfield/unirat.hpp"
#include "core/kernel/pool.hpp"
#include "core/sum/gosper/errors.hpp"

namespace vantorel::gosper {

inline constexpr std::int64_t kMaxFactorCount = 1024;

// v as a rational.
inline BigRat rat(long v) { return BigRat(BigInt(v), BigInt(1)); }
// A budget stop met inside a step: recorded for the caller, reported as
// "not summable" by this step.
inline SumError stopped(const budget::BudgetExceeded& stop) {
  budget::store_trip(stop);
  return SumError::NotGosperSummable{};
}

// r(k) = t(k+1)/t(k).
std::expected<UniRatFn, SumError> analyze_term(const ExprPool& pool, ExprId term, ExprId k);
// The constant ratio c^a of a factor b^e with b free of k.
std::expected<UniRatFn, SumError> geometric_ratio(const ExprPool& pool, ExprId base, ExprId exponent, ExprId k);
// The slope of an exponent affine in k, or the refusal text.
std::expected<std::int64_t, std::string> geometric_factor(const ExprPool& pool, ExprId exponent, ExprId k);
// The value of a constant built from integers, rationals, products and
// integer powers, or the refusal text.
std::expected<BigRat, std::string> rational_constant(const ExprPool& pool, ExprId e);
// Γ(a·(k+1)+b)/Γ(a·k+b).
std::expected<UniRatFn, SumError> gamma_factor(std::int64_t a, const BigRat& b);
// False only when k occurs outside the node kinds Add, Mul, Func and Pow
// that the test looks into.
bool is_free_of(const ExprPool& pool, ExprId e, ExprId k);

// 1/r; nothing for r = 0.
std::optional<UniRatFn> inverse(const UniRatFn& r);
// r^n for 0 ≤ n ≤ kMaxFactorCount by binary powering, one budget check per
// multiplication; the stop when the budget ran out.
std::expected<UniRatFn, BudgetExceeded> checked_pow(const UniRatFn& r, std::int64_t n);

// The pool node of a rational: Integer when the denominator is 1.
ExprId rational_to_expr(ExprPool& pool, const BigRat& q);

}  // namespace vantorel::gosper
