// RatUniPoly: field_poly's arithmetic over ℚ (FLINT's for long products and
// divisions and for every gcd) on a coefficient vector, plus the summation
// helpers.
#include "core/matrix/normal_form.hpp"

#include "core/common/panic.hpp"
#include "core/poly/field_poly.hpp"

namespace vantorel {
RatUniPoly RatUniPoly::x() { return RatUniPoly{{BigRat(BigInt(0), BigInt(1)), BigRat(BigInt(1), BigInt(1))}}; }

RatUniPoly RatUniPoly::constant(const BigRat& c) {
  // A zero coefficient must not be stored: is_zero() looks at emptiness alone, so {0} would pass
  // for a non-zero polynomial of degree 0.
  if (c.sign() == 0) return {};
  return RatUniPoly{{c}};
}

RatUniPoly RatUniPoly::trim(RatUniPoly p) { return field_poly::trim(std::move(p)); }

RatUniPoly RatUniPoly::add(const RatUniPoly& a, const RatUniPoly& b) {
  return field_poly::add(a, b);
}
RatUniPoly RatUniPoly::sub(const RatUniPoly& a, const RatUniPoly& b) {
  return field_poly::sub(a, b);
}
RatUniPoly RatUniPoly::mul(const RatUniPoly& a, const RatUniPoly& b) {
  return field_poly::mul(a, b);
}

std::pair<RatUniPoly, RatUniPoly> RatUniPoly::divrem(const RatUniPoly& a, const RatUniPoly& b) {
  if (b.is_zero()) panic("assertion failed: !b.is_zero()");
  return field_poly::div_rem(a, b);
}

RatUniPoly RatUniPoly::exquo(const RatUniPoly& a, const RatUniPoly& b) {
  auto [q, r] = divrem(a, b);
  if (!r.is_zero()) panic("RatUniPoly::exquo: not divisible");
  return q;
}

RatUniPoly RatUniPoly::gcd(const RatUniPoly& a, const RatUniPoly& b) {
  return field_poly::gcd(a, b);
}

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> RatUniPoly::xgcd(const RatUniPoly& a, const RatUniPoly& b) {
  // Two zeros: 0·a + 1·b = 0 (field_poly answers 1·a + 0·b).
  if (trim(a).is_zero() && trim(b).is_zero()) return {RatUniPoly{}, constant(BigRat(BigInt(1), BigInt(1))), RatUniPoly{}};
  // field_poly puts the gcd first and this interface puts it last, so the three parts are
  // reordered on return.
  auto [g, s, t] = field_poly::xgcd(a, b);
  return {std::move(s), std::move(t), std::move(g)};
}

RatUniPoly RatUniPoly::compose_affine(const RatUniPoly& p, const BigRat& a, const BigRat& b) {
  // Horner from the top: one multiplication by the linear factor per coefficient.
  const RatUniPoly lin = trim(RatUniPoly{{b, a}});
  RatUniPoly acc;
  // For p = x², a = 1 and b = 3 the accumulator goes 1, x + 3, x² + 6x + 9. The test i-- > 0
  // reaches index 0 without wrapping, and an empty p leaves the zero polynomial.
  for (std::size_t i = p.size(); i-- > 0;)
    acc = add(mul(acc, lin), constant(p[i]));
  return acc;
}

RatUniPoly RatUniPoly::gcd_shifted(const RatUniPoly& p, const RatUniPoly& q, std::int64_t h) {
  // Shifting q by h lines up a root r of p with a root r + h of q: for p = x, q = x − 2 and h = 2,
  // q(x + 2) = x and the gcd is x.
  return gcd(p, compose_affine(q, BigRat(BigInt(1), BigInt(1)), BigRat(BigInt::from_i64(h), BigInt(1))));
}

RatUniPoly RatUniPoly::scale(const RatUniPoly& p, const BigRat& c) {
  if (p.is_zero() || c == BigRat(BigInt(1), BigInt(1))) return p;
  return field_poly::scale(p, c);
}

std::optional<RatUniPoly> RatUniPoly::exact_div(const RatUniPoly& a, const RatUniPoly& b) {
  // The divisor is trimmed for this test so that {0} counts as zero too; returning here keeps
  // divrem's panic out of reach.
  if (trim(b).is_zero()) return std::nullopt;
  auto [q, r] = divrem(a, b);
  if (!r.is_zero()) return std::nullopt;
  return q;
}

BigRat RatUniPoly::coeff_or_zero(const RatUniPoly& p, std::int32_t i) {
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (i < 0 || static_cast<std::size_t>(i) >= p.size()) return BigRat();
  return p[static_cast<std::size_t>(i)];
}

}  // namespace vantorel
