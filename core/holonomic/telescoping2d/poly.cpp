/*
 * Combines fractions of sparse rational polynomials by plain cross-multiplication and writes them
 * back as pool expressions. The operations expect non-zero denominators; div, recip and negative
 * powers return none rather than put a zero numerator below the line.
 */
#include "core/holonomic/telescoping2d/poly.hpp"

namespace vantorel::telescoping2d {

ExprId poly_expr(const SparseRatPoly& p, ExprPool& pool, ExprId n, const std::vector<ExprId>& xs) {
  IdList vars{n};
  vars.insert(vars.end(), xs.begin(), xs.end());
  return sparse_to_expr(p, vars, pool, TermWalk::Ascending);
}

SparseRatFrac SparseRatFrac::constant(const BigRat& c, std::size_t k) { return {SparseRatPoly::constant(k, c), SparseRatPoly::constant(k, telescoping2d::one())}; }
SparseRatFrac SparseRatFrac::one(std::size_t k) { return constant(telescoping2d::one(), k); }

SparseRatFrac SparseRatFrac::add(const SparseRatFrac& a, const SparseRatFrac& b) {
  // The denominators are multiplied even when they agree: 1/x + 1/x comes out as 2x/x², so long
  // sums grow.
  return {a.num.mul(b.den).add(b.num.mul(a.den)), a.den.mul(b.den)};
}
SparseRatFrac SparseRatFrac::sub(const SparseRatFrac& a, const SparseRatFrac& b) { return add(a, {b.num.neg(), b.den}); }
SparseRatFrac SparseRatFrac::mul(const SparseRatFrac& a, const SparseRatFrac& b) {
  return {a.num.mul(b.num), a.den.mul(b.den)};
}
std::optional<SparseRatFrac> SparseRatFrac::div(const SparseRatFrac& a, const SparseRatFrac& b) {
  if (b.num.is_zero()) return std::nullopt;
  return SparseRatFrac{a.num.mul(b.den), a.den.mul(b.num)};
}
std::optional<SparseRatFrac> SparseRatFrac::recip(const SparseRatFrac& a) {
  if (a.num.is_zero()) return std::nullopt;
  return SparseRatFrac{a.den, a.num};
}
bool SparseRatFrac::equals(const SparseRatFrac& a, const SparseRatFrac& b) {
  return a.num.mul(b.den).sub(b.num.mul(a.den)).is_zero();
}
std::optional<SparseRatFrac> SparseRatFrac::pow(const SparseRatFrac& a, std::int32_t e) {
  // Tested before the zero base, so 0^0 gives 1.
  if (e == 0) return one(a.num.is_zero() ? a.den.nvars() : a.num.nvars());
  if (e > 0) return SparseRatFrac{a.num.pow(e), a.den.pow(e)};
  if (a.num.is_zero()) return std::nullopt;
  // Widened to 64 bits before the sign change: 2147483648, the magnitude of the smallest int32,
  // fits the uint32 exponent but not an int32.
  const auto m = static_cast<std::uint32_t>(-static_cast<std::int64_t>(e));
  return SparseRatFrac{a.den.pow(m), a.num.pow(m)};
}

ExprId SparseRatFrac::to_expr(const SparseRatFrac& f, ExprPool& pool, ExprId n, const std::vector<ExprId>& xs) {
  const ExprId num = poly_expr(f.num, pool, n, xs);
  // A denominator of 1 is dropped; another constant stays, so p/2 is written as p · 2^-1.
  if (auto c = f.den.constant_value(); c && *c == telescoping2d::one() && !f.den.is_zero()) return num;
  return pool.mul({num, pool.pow(poly_expr(f.den, pool, n, xs), pool.integer(-1))});
}

}  // namespace vantorel::telescoping2d
