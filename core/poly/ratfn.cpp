// RatFn in normal form: the field Q(x) of the Risch code. Every operation
// ends in make, which divides out the gcd and makes the denominator monic,
// so no common factor survives and equal values compare equal.
#include "core/common/panic.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

RatFn RatFn::make(QPoly num, QPoly den) {
  num = QPoly::trim(std::move(num));
  den = QPoly::trim(std::move(den));
  if (den.empty()) panic(qpoly::kZeroDenominator);
  if (num.empty()) return RatFn{QPoly{}, QPoly::one()};
  const QPoly g = QPoly::gcd(num, den);
  if (QPoly::degree(g) >= 1) {
    num = QPoly::quo(num, g);
    den = QPoly::quo(den, g);
  }
  if (!(den.back() == QPoly::one()[0])) {
    BigRat inv;
    mpq_inv(inv.get(), den.back().get());
    num = QPoly::scale(num, inv);
    den = QPoly::scale(den, inv);
  }
  return RatFn{std::move(num), std::move(den)};
}

std::optional<RatFn> RatFn::from_expr_normal(ExprId expr, ExprId var, const ExprPool& pool) {
  auto raw = from_expr(expr, var, pool);
  // A zero denominator (a pole written out, such as 1/(x − x)) is no
  // function at all: refused rather than a panic.
  if (!raw || QPoly::degree(raw->den) < 0) return std::nullopt;
  return make(std::move(raw->num), std::move(raw->den));
}

RatFn RatFn::from_i64(std::int64_t n) {
  return make(QPoly{BigRat(BigInt::from_i64(n), BigInt(1))}, QPoly::one());
}

RatFn RatFn::add(const RatFn& a, const RatFn& b) {
  return make(QPoly::add(QPoly::mul(a.num, b.den), QPoly::mul(b.num, a.den)), QPoly::mul(a.den, b.den));
}

RatFn RatFn::sub(const RatFn& a, const RatFn& b) { return add(a, neg(b)); }

RatFn RatFn::mul(const RatFn& a, const RatFn& b) {
  return make(QPoly::mul(a.num, b.num), QPoly::mul(a.den, b.den));
}

RatFn RatFn::neg(const RatFn& a) { return make(QPoly::scale(a.num, BigRat(BigInt(-1), BigInt(1))), a.den); }

RatFn RatFn::inv(const RatFn& a) { return make(a.den, a.num); }

RatFn RatFn::derivative(const RatFn& a) {
  const QPoly n = QPoly::sub(QPoly::mul(QPoly::derivative(a.num), a.den), QPoly::mul(a.num, QPoly::derivative(a.den)));
  return make(n, QPoly::mul(a.den, a.den));
}

QPoly RatFn::denominator(const QPoly& num, const QPoly& den) {
  if (QPoly::degree(num) < 0) return QPoly::one();
  return den;
}

ExprId RatFn::to_expr(const QPoly& num, const QPoly& den, ExprId var, ExprPool& pool) {
  const ExprId n = QPoly::to_expr(num, var, pool);
  if (den.empty()) return n;
  const std::int64_t d = QPoly::degree(den);
  if (d == 0 && den[0] == QPoly::one()[0]) return n;
  return pool.mul({n, pool.pow(QPoly::to_expr(den, var, pool), pool.integer(-1))});
}

}  // namespace vantorel
