#pragma once
// Exact sparse polynomials over Q in n, x_1, …, x_m (slot 0 is n, slot t the
// t-th bound index) and unreduced fractions of them: the arithmetic of
// multi-index creative telescoping. Exponent vectors of one computation all
// have the variable count k = m + 1; the map order (slot by slot from slot 0)
// fixes every iteration order, the rows of the ansatz system and the printed
// terms. Fractions are never reduced and are compared by cross-multiplication.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::telescoping2d {

using Exponents = std::vector<std::uint32_t>;

struct SparseRatPoly {
  std::map<Exponents, BigRat> terms;  // no zero coefficient; zero is empty

  static SparseRatPoly constant(const BigRat& c, std::size_t k);
  static SparseRatPoly variable(std::size_t slot, std::size_t k);
  bool is_zero() const { return terms.empty(); }
  // The variable count read from the first term; `fallback` for zero.
  std::size_t vars(std::size_t fallback = 1) const;
  static std::optional<BigRat> as_constant(const SparseRatPoly& p);
  static SparseRatPoly add(const SparseRatPoly& p, const SparseRatPoly& q);
  static SparseRatPoly neg(const SparseRatPoly& p);
  static SparseRatPoly sub(const SparseRatPoly& p, const SparseRatPoly& q) { return add(p, neg(q)); }
  static SparseRatPoly mul(const SparseRatPoly& p, const SparseRatPoly& q);
  static SparseRatPoly scale(const SparseRatPoly& p, const BigRat& c);
  static SparseRatPoly pow(const SparseRatPoly& p, std::uint32_t e);
  static SparseRatPoly substitute(const SparseRatPoly& p, std::size_t slot, const SparseRatPoly& q);
  static SparseRatPoly shift(const SparseRatPoly& p, std::size_t slot, std::int64_t a);
  static ExprId to_expr(const SparseRatPoly& p, ExprPool& pool, ExprId n, const std::vector<ExprId>& xs);
  bool operator==(const SparseRatPoly&) const = default;
};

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
