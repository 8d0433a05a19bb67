#pragma once
// The polynomials of multi-index creative telescoping: SparsePoly over ℚ in
// n, x_1, …, x_m (slot 0 is n, slot t the t-th bound index), so every
// computation has k = m + 1 variables, and unreduced fractions of them. The
// lex order of the terms fixes every iteration order, the rows of the
// ansatz system and the printed terms. Fractions are never reduced (a gcd
// over k variables costs more than the products it saves here) and are
// compared by cross-multiplication.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/sparse_poly_convert.hpp"

namespace vantorel::telescoping2d {

using Exponents = SparseExponents;
using SparseRatPoly = SparseQPoly;

// p over (n, xs…), the terms from the smallest key up.
ExprId poly_expr(const SparseRatPoly& p, ExprPool& pool, ExprId n, const std::vector<ExprId>& xs);

struct SparseRatFrac {
  SparseRatPoly num, den;

  static SparseRatFrac constant(const BigRat& c, std::size_t k);
  static SparseRatFrac one(std::size_t k);
  static SparseRatFrac add(const SparseRatFrac& a, const SparseRatFrac& b);
  static SparseRatFrac sub(const SparseRatFrac& a, const SparseRatFrac& b);
  static SparseRatFrac mul(const SparseRatFrac& a, const SparseRatFrac& b);
  static std::optional<SparseRatFrac> div(const SparseRatFrac& a, const SparseRatFrac& b);
  static std::optional<SparseRatFrac> recip(const SparseRatFrac& a);
  static bool equals(const SparseRatFrac& a, const SparseRatFrac& b);
  static std::optional<SparseRatFrac> pow(const SparseRatFrac& a, std::int32_t e);
  static ExprId to_expr(const SparseRatFrac& f, ExprPool& pool, ExprId n, const std::vector<ExprId>& xs);
};

// v and 1 as rationals.
inline BigRat rat_of(std::int64_t v) { return BigRat(BigInt::from_i64(v), BigInt(1)); }
inline BigRat one() { return rat_of(1); }

}  // namespace vantorel::telescoping2d
