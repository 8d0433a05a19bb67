// RatFn in normal form: the field Q(x), frac_field's rational functions
// over ℚ. Every operation ends in make, which divides out the gcd and makes
// the denominator monic, so no common factor survives and equal values
// compare equal.
#include "core/common/panic.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/field_poly_convert.hpp"
#include "core/poly/frac_field.hpp"

namespace vantorel {

RatFn RatFn::make(QPoly num, QPoly den) { return frac::make<RatFn>(std::move(num), std::move(den), QField{}); }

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

RatFn RatFn::add(const RatFn& a, const RatFn& b) { return frac::add(a, b, QField{}); }
RatFn RatFn::sub(const RatFn& a, const RatFn& b) { return frac::sub(a, b, QField{}); }
RatFn RatFn::mul(const RatFn& a, const RatFn& b) { return frac::mul(a, b, QField{}); }
RatFn RatFn::neg(const RatFn& a) { return frac::neg(a, QField{}); }
RatFn RatFn::inv(const RatFn& a) { return frac::inv(a, QField{}); }
RatFn RatFn::derivative(const RatFn& a) { return frac::derivative(a, QField{}); }

QPoly RatFn::denominator(const QPoly& num, const QPoly& den) {
  if (QPoly::degree(num) < 0) return QPoly::one();
  return den;
}

ExprId RatFn::to_expr(const QPoly& num, const QPoly& den, ExprId var, ExprPool& pool) {
  return field_poly::frac_to_expr(num, den, var, pool, QField{},
                                  [&](const BigRat& c) { return rational_to_expr(c, pool); });
}

}  // namespace vantorel
