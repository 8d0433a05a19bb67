/*
 * Puts fractions of polynomials in y into one normal form and builds the field operations on it.
 * Sums, products and reciprocals go through BiRatField, whose policy calls back into reduce;
 * powers, shifts and products with a common factor call reduce or mul here. The only shared state
 * is the thread's work guard: once it has tripped, results keep their value but may carry common
 * factors, so equal values can then compare unequal.
 */
#include "core/holonomic/qfield/birat.hpp"

#include <utility>

#include "core/holonomic/qfield/guard.hpp"

namespace vantorel {
namespace {

// True for an empty polynomial as well as for one holding only zero coefficients, so callers need
// not trim first.
bool all_zero(const UniRatFnPoly& p) {
  for (const UniRatFn& c : p)
    if (!c.is_zero()) return false;
  return true;
}

// y-degree after skipping trailing zeros; −1 for zero.
std::int64_t true_degree(const UniRatFnPoly& p) { return UniRatFnPoly::trim(p).degree(); }

}  // namespace

BiRatFn BiRatFn::zero() { return BiRatFn{{}, UniRatFnPoly::one()}; }
BiRatFn BiRatFn::one() { return BiRatFn{UniRatFnPoly::one(), UniRatFnPoly::one()}; }
BiRatFn BiRatFn::from_poly(UniRatFnPoly p) { return reduce(std::move(p), UniRatFnPoly::one()); }
BiRatFn BiRatFn::from_uni(UniRatFn c) { return from_poly(UniRatFnPoly::constant(std::move(c))); }
bool BiRatFn::is_zero() const { return all_zero(num); }

BiRatFn BiRatFn::reduce(UniRatFnPoly num, UniRatFnPoly den) {
  if (all_zero(num)) return zero();
  // The numerator is tested first, so 0/0 has already become 0/1; any other fraction over zero is
  // handed back untouched, as it has no leading coefficient to divide by.
  if (all_zero(den)) return BiRatFn{std::move(num), std::move(den)};
  num = UniRatFnPoly::trim(std::move(num));
  den = UniRatFnPoly::trim(std::move(den));
  // Once an armed guard has tripped the work is discarded: the fraction is
  // left unreduced (still equal), and clearing the denominators of swollen
  // coefficients is skipped with the gcd.
  if (num.degree() > 0 && den.degree() > 0 && !(qfield::is_armed() && qfield::entry_probe())) {
    const ClearedForm a = UniRatFnPoly::clear(num), b = UniRatFnPoly::clear(den);
    const ZxyPoly g = ZxyPoly::gcd(a.rows, b.rows);
    if (g.degree() > 0) {
      auto qa = ZxyPoly::exact_div(a.rows, g);
      auto qb = ZxyPoly::exact_div(b.rows, g);
      // The factor r is (s_A/s_B)·(L_B/L_A), which is why b.den comes first; applying it to the
      // numerator alone keeps the quotient's value.
      if (qa && qb) {
        // num = s_A·A/L_A and den = s_B·B/L_B, so num/den = r·Q_A/Q_B.
        const UniRatFn r = UniRatFn::mul(UniRatFn::from_rational(a.scale / b.scale), UniRatFn::reduce(b.den, a.den));
        num = UniRatFnPoly::scale(UniRatFnPoly::trim(UniRatFnPoly::from_zxy(*qa)), r);
        den = UniRatFnPoly::trim(UniRatFnPoly::from_zxy(*qb));
      } else {
        const UniRatFnPoly gp = UniRatFnPoly::trim(UniRatFnPoly::from_zxy(g));
        auto na = UniRatFnPoly::exact_div(num, gp);
        auto nb = UniRatFnPoly::exact_div(den, gp);
        if (na && nb) {
          num = std::move(*na);
          den = std::move(*nb);
        }
      }
    }
  }
  // Swapping c's numerator and denominator gives its inverse, and scaling both sides by it makes
  // the denominator monic: 4y/(2y + 6) has c = 2 and becomes 2y/(y + 3).
  const UniRatFn c = UniRatFnPoly::leading_coeff(den);
  if (!c.is_zero() && !c.is_one()) {
    const UniRatFn inv = UniRatFn::new_monic(c.den, c.num);
    num = UniRatFnPoly::scale(num, inv);
    den = UniRatFnPoly::scale(den, inv);
  }
  return BiRatFn{std::move(num), std::move(den)};
}

BiRatFn BiRatFn::add(const BiRatFn& p, const BiRatFn& q) { return BiRatField{}.add(p, q); }

BiRatFn BiRatFn::neg(const BiRatFn& p) {
  BiRatFn r = p;
  // Only the numerator changes sign, so a canonical fraction stays canonical without another
  // reduce.
  for (UniRatFn& c : r.num) c = UniRatFn::neg(std::move(c));
  return r;
}

BiRatFn BiRatFn::sub(const BiRatFn& p, const BiRatFn& q) { return add(p, neg(q)); }

BiRatFn BiRatFn::mul(const BiRatFn& p, const BiRatFn& q) { return BiRatField{}.mul(p, q); }

std::optional<BiRatFn> BiRatFn::recip(const BiRatFn& p) { return BiRatField{}.inv(p); }

std::optional<BiRatFn> BiRatFn::div(const BiRatFn& p, const BiRatFn& q) {
  auto i = recip(q);
  if (!i) return std::nullopt;
  return mul(p, *i);
}

std::optional<BiRatFn> BiRatFn::pow(const BiRatFn& p, std::int32_t e) {
  if (e == 0) return one();
  BiRatFn base = p;
  std::int64_t n = e;
  if (e < 0) {
    if (p.is_zero()) return std::nullopt;
    base = reduce(p.den, p.num);
    // Widened before negating, since the negative of the smallest 32-bit exponent does not fit in
    // 32 bits.
    n = -static_cast<std::int64_t>(e);
  }
  BiRatFn r = one();
  for (std::int64_t i = 0; i < n; ++i)
    r = mul(r, base);
  return r;
}

BiRatFn BiRatFn::shift(const BiRatFn& p, std::int64_t a) {
  return reduce(UniRatFnPoly::shift(p.num, a), UniRatFnPoly::shift(p.den, a));
}

std::optional<std::vector<UniRatFnPoly>> BiRatFn::mul_poly_exact(const std::vector<BiRatFn>& f,
                                                                 const UniRatFnPoly& m) {
  std::vector<UniRatFnPoly> out;
  out.reserve(f.size());
  for (const BiRatFn& x : f) {
    // Multiplying before dividing lets m cancel each denominator: with m = y(y + 1), 1/y and 1/(y
    // + 1) give y + 1 and y, while m = y fails on the second.
    auto q = UniRatFnPoly::exact_div(UniRatFnPoly::mul(m, x.num), x.den);
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return out;
}

std::vector<UniRatFnPoly> BiRatFn::mul_to_polys(const std::vector<BiRatFn>& f, const BiRatFn& g) {
  std::vector<UniRatFnPoly> out;
  out.reserve(f.size());
  for (const BiRatFn& x : f) {
    BiRatFn h = reduce(UniRatFnPoly::mul(x.num, g.num), UniRatFnPoly::mul(x.den, g.den));
    // After a guard trip the denominator can keep y even when the product is a polynomial; the
    // numerator stored is then not that product, and the result must be discarded.
    if (true_degree(h.den) == 0) {
      const UniRatFn c = UniRatFnPoly::leading_coeff(h.den);
      out.push_back(UniRatFnPoly::scale(h.num, UniRatFn::new_monic(c.den, c.num)));
    } else {
      out.push_back(std::move(h.num));
    }
  }
  return out;
}

}  // namespace vantorel
