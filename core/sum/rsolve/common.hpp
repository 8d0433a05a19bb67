#pragma once
// What the recurrence reader, the constant-coefficient solver and the
// order-two solver share: walks over sums and products, small node builders
// and the roots of a real quadratic written with a square root.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/normal_form.hpp"

namespace vantorel::rsolve {

inline BigRat rat(long v) { return BigRat(BigInt(v), BigInt(1)); }

// The summands of e, nested sums spliced in to any depth; [e] otherwise.
IdList flatten_summands(const ExprPool& pool, ExprId e);
// The same for products and factors.
IdList flatten_factors(const ExprPool& pool, ExprId e);
// (slope, intercept) of e as an affine function of n, read after
// simplification; none when e is not one in the forms the reader accepts.
std::optional<std::pair<BigRat, BigRat>> affine_in(ExprPool& pool, ExprId e, ExprId n);
// Whether a Func named `name` occurs in e through sums, products, powers and
// function arguments.
bool references_sequence(const ExprPool& pool, ExprId e, std::string_view name);

// Integer node when the denominator is 1, else Rational.
ExprId rational_to_expr(ExprPool& pool, const BigRat& q);
// The value of the default simplification.
ExprId simplify_value(ExprPool& pool, ExprId e);
// simplify_value of e with n replaced by the integer k.
ExprId subs_integer(ExprPool& pool, ExprId e, ExprId n, std::int64_t k);
// a·b^(−1), not simplified.
ExprId quotient(ExprPool& pool, ExprId a, ExprId b);
// Horner evaluation at a rational.
BigRat eval_rational(const RatUniPoly& p, const BigRat& x);
// The polynomial of the values, highest degree first.
RatUniPoly from_descending(const std::vector<BigRat>& values);

// Why no polynomial particular solution was found for a recurrence of this
// order (the ansatz failed, or the order is not 1 or 2).
std::string particular_refusal(std::uint64_t order);

// The two roots of x² + p·x + q when D = p² − 4q > 0, as
// ½(−p + √(N·Q)/Q) and ½(−p − √(N·Q)/Q) with D = N/Q in lowest terms (the
// simplifier takes the root of a perfect square).
std::pair<ExprId, ExprId> surd_roots(ExprPool& pool, const BigRat& p, const BigRat& q);

}  // namespace vantorel::rsolve
