#pragma once
// The coefficient-wise arithmetic shared by the dense polynomials of the
// coefficient tower (UniRatFnPoly over Q(x), BiRatFnPoly over Q(x)(y)): a
// struct P with a vector `c` of coefficients, lowest power first, whose
// coefficient type C offers zero(), is_zero(), add, neg and mul. Zero
// coefficients are skipped rather than multiplied, trailing zeros are cut
// from every result, and an untrimmed operand is read as its trimmed value.
// Division and gcd differ between the levels (one stops on a budget, one
// clears to integers) and stay with each type.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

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

template <class P>
P add(const P& a, const P& b) {
  using C = Coeff<P>;
  P r;
  const std::size_t n = std::max(a.c.size(), b.c.size());
  r.c.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= a.c.size() || a.c[i].is_zero()) r.c.push_back(coeff(b, i));
    else if (i >= b.c.size() || b.c[i].is_zero()) r.c.push_back(a.c[i]);
    else r.c.push_back(C::add(a.c[i], b.c[i]));
  }
  return trim(std::move(r));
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
  using C = Coeff<P>;
  const std::size_t na = length(a), nb = length(b);
  if (na == 0 || nb == 0) return {};
  P r;
  r.c.assign(na + nb - 1, C::zero());
  for (std::size_t i = 0; i < na; ++i) {
    if (a.c[i].is_zero()) continue;
    for (std::size_t j = 0; j < nb; ++j) {
      if (b.c[j].is_zero()) continue;
      C t = C::mul(a.c[i], b.c[j]);
      r.c[i + j] = r.c[i + j].is_zero() ? std::move(t) : C::add(r.c[i + j], t);
    }
  }
  return trim(std::move(r));
}

template <class P>
P scale(const P& p, const Coeff<P>& s) {
  if (s.is_zero()) return {};
  P r;
  r.c.reserve(p.c.size());
  for (const auto& x : p.c) r.c.push_back(x.is_zero() ? x : Coeff<P>::mul(x, s));
  return trim(std::move(r));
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
