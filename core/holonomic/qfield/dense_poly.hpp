#pragma once
// The coefficient-wise arithmetic of UniRatFnPoly (over Q(x)): field_poly's,
// on a struct P with a vector `c` of coefficients, lowest power first, whose
// coefficient type C offers zero(), is_zero(), add, neg and mul.
// CoeffField, the coefficient type as a field object, also serves
// BiRatFnPoly, which is field_poly's DensePoly over Q(x)(y) itself. Zero
// coefficients are skipped rather than multiplied, trailing zeros are cut
// from every result, and an untrimmed operand is read as its trimmed value.
// Division is field_poly's too (CoeffField gives it the coefficient's
// recip), each level with its own stop test; the gcds differ (one clears to
// integers, one runs Euclid behind a coprimality test) and stay with each type.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "core/poly/field_poly.hpp"

namespace vantorel::dense {

template <class P>
using Coeff = typename decltype(P::c)::value_type;

// The number of coefficients up to the last non-zero one.
template <class P>
std::size_t length(const P& p) {
  std::size_t n = p.c.size();
  while (n > 0 && p.c[n - 1].is_zero()) --n;
  return n;
}

template <class P>
P trim(P p) {
  p.c.resize(length(p));
  return p;
}

template <class P>
Coeff<P> coeff(const P& p, std::size_t i) {
  return i < p.c.size() ? p.c[i] : Coeff<P>::zero();
}

// The last non-zero coefficient; zero for zero.
template <class P>
Coeff<P> leading_coeff(const P& p) {
  const std::size_t n = length(p);
  return n == 0 ? Coeff<P>::zero() : p.c[n - 1];
}

// The coefficient type as a field object of field_poly (only the members a
// routine uses are instantiated; inv needs C::recip).
template <class C>
struct CoeffField {
  using Elem = C;
  C zero() const { return C::zero(); }
  C one() const { return C::one(); }
  bool is_zero(const C& a) const { return a.is_zero(); }
  std::optional<C> inv(const C& a) const { return C::recip(a); }
  C add(const C& a, const C& b) const { return C::add(a, b); }
  C sub(const C& a, const C& b) const { return C::add(a, C::neg(b)); }
  C neg(const C& a) const { return C::neg(a); }
  C mul(const C& a, const C& b) const { return C::mul(a, b); }
};

template <class P>
P from_coeffs(decltype(P::c) c) {
  P r;
  r.c = std::move(c);
  return r;
}

template <class P>
P add(const P& a, const P& b) {
  return from_coeffs<P>(field_poly::add(a.c, b.c, CoeffField<Coeff<P>>{}));
}

template <class P>
P neg(const P& p) {
  P r;
  r.c.reserve(p.c.size());
  for (const auto& x : p.c) r.c.push_back(Coeff<P>::neg(x));
  return r;
}

template <class P>
P sub(const P& a, const P& b) {
  return add(a, neg(b));
}

template <class P>
P mul(const P& a, const P& b) {
  return from_coeffs<P>(field_poly::mul(a.c, b.c, CoeffField<Coeff<P>>{}));
}

template <class P>
P scale(const P& p, const Coeff<P>& s) {
  return from_coeffs<P>(field_poly::scale(p.c, s, CoeffField<Coeff<P>>{}));
}

// p over its leading coefficient, whose inverse `inverse` gives; zero stays.
template <class P, class Inverse>
P monic(const P& p, Inverse&& inverse) {
  const Coeff<P> lc = leading_coeff(p);
  if (lc.is_zero()) return p;
  return scale(p, inverse(lc));
}

// The quotient when P::divrem leaves no remainder.
template <class P>
std::optional<P> exact_div(const P& a, const P& b) {
  auto qr = P::divrem(a, b);
  if (!qr || length(qr->second) != 0) return std::nullopt;
  return std::move(qr->first);
}

// a·b over P::gcd(a, b); the plain product when that division is not exact.
template <class P>
P lcm(const P& a, const P& b) {
  if (length(a) == 0 || length(b) == 0) return {};
  P prod = mul(a, b);
  if (auto q = exact_div(prod, P::gcd(a, b))) return std::move(*q);
  return prod;
}

}  // namespace vantorel::dense
