#pragma once
// Numeric and sign helpers shared by the rule bodies: exact coefficients,
// splitting a term into coefficient and rest, powers of the imaginary unit,
// size guards for exact powers, depth-bounded sign tests, the integer square
// root and the one-step log.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::rules {

// An exact number. BigRat keeps it in lowest terms, so an integer is simply a
// value with denominator 1; number_node turns it back into the right node.
using ExactCoefficient = BigRat;

// ---- node tests (read the stored value; nothing is copied) -------------------
// An Integer node equal to v. Float and Rational nodes never count.
bool is_integer_value(const ExprPool& pool, ExprId id, long v);
inline bool is_int_zero(const ExprPool& p, ExprId id) { return is_integer_value(p, id, 0); }
inline bool is_int_one(const ExprPool& p, ExprId id) { return is_integer_value(p, id, 1); }
inline bool is_int_minus_one(const ExprPool& p, ExprId id) { return is_integer_value(p, id, -1); }
// An Integer or Rational node (the values `ExprPool::as_rational` reads).
bool is_exact_number(const ExprPool& pool, ExprId id);
// The argument of name(x) with exactly one argument.
std::optional<ExprId> unary_arg(const ExprPool& pool, ExprId id, std::string_view name);

// ---- exact numbers -------------------------------------------------------------
// An Integer node when the denominator is 1, else a Rational node.
ExprId number_node(const ExactCoefficient& value, ExprPool& pool);

struct SplitTerm {
  std::optional<ExactCoefficient> coeff;  // none: the term has no numeric factor
  ExprId rest;
};
// n → (n, 1); q → (q, 1) when rationals are admitted; a product → (the product
// of its numeric factors, the other factors); anything else → (none, id).
SplitTerm split_coefficient(ExprId id, ExprPool& pool, bool admit_rationals);
// c·rest without a needless factor: the number alone when rest is 1, rest
// alone when c is 1, else mul([c, rest]).
ExprId scale_term(const ExactCoefficient& c, ExprId rest, ExprPool& pool);
// n · max(bit length of numerator, bit length of denominator) ≤ 65,536: the
// bound on the size of an exact power computed by constant folding.
bool power_size_ok(const ExactCoefficient& c, std::uint32_t n);
inline constexpr std::uint64_t kMaxPowerBits = 65536;

// ---- the imaginary unit --------------------------------------------------------
// I → 1; I^k with an Integer k → k; anything else → none.
std::optional<BigInt> imaginary_power(ExprId id, const ExprPool& pool);
// A product of exactly the two factors −1 and I, in either order.
bool is_negative_i(ExprId id, const ExprPool& pool);

// 0^e with e a negative Integer or negative Rational.
bool is_zero_to_negative_power(ExprId id, const ExprPool& pool);

// The pool's ∞, an infinite or NaN Float, a power whose base is one, or a
// product with such a factor. Terms and factors like these never cancel:
// ∞ − ∞, ∞·0, ∞/∞ and NaN − NaN have no value.
bool touches_non_finite(ExprId id, const ExprPool& pool);

std::uint64_t isqrt_u64(std::uint64_t a);

// A symbol of this domain takes real values only.
constexpr bool real_domain(Domain d) {
  return d == Domain::Real || d == Domain::Integer || d == Domain::Positive || d == Domain::NonNegative;
}

// Structural sign tests over symbol domains, each recursive step spending one
// unit of `depth`; depth 0 answers false. No assumption context is consulted.
bool known_real(ExprId id, const ExprPool& pool, unsigned depth);
bool known_nonneg(ExprId id, const ExprPool& pool, unsigned depth);

std::vector<RewriteStep> single_step(const char* rule, ExprId before, ExprId after);

}  // namespace vantorel::rules
