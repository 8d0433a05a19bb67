#pragma once
// The arithmetic of reduced quotients n/d over a polynomial ring with a gcd
// and exact division, written once for every fraction type built on such a
// ring. A fraction type supplies its ring as a traits class R:
//
//   using Poly, Error;
//   static constexpr bool kReducedOperands;
//   bool is_zero(const Poly&); bool is_one(const Poly&);  // the constant 1
//   bool negative_lead(const Poly&);    // leading coefficient below 0
//   Poly neg(Poly); Poly add(const Poly&, const Poly&);
//   Poly one_like(const Poly&);        // 1 in the ring of the argument
//   std::expected<Poly, Error> mul(const Poly&, const Poly&);
//   // none: no answer, and the pair is left as it is (still correct)
//   std::expected<std::optional<Poly>, Error> gcd(const Poly&, const Poly&);
//   std::optional<Poly> exact_div(const Poly&, const Poly&);
//   Error zero_divisor();
//   // the type's full normal form of n/d (d nonzero)
//   std::expected<Parts<Poly>, Error> reduce(Poly n, Poly d);
//
// With kReducedOperands every operand is in the type's normal form, so a sum
// cancels only through the gcd of the denominators and a product through the
// gcds across numerators and denominators (small gcds instead of one of the
// full result). Without it the operands may carry a common factor, and every
// result is the full product reduced by R::reduce.
#include <expected>
#include <optional>
#include <utility>

namespace vantorel::quotient {

template <class Poly>
struct Parts {
  Poly num, den;
};

template <class R>
using Result = std::expected<Parts<typename R::Poly>, typename R::Error>;

// The denominator's leading coefficient made positive.
template <class R>
void normalise_sign(typename R::Poly& n, typename R::Poly& d) {
  if (R::is_zero(d) || !R::negative_lead(d)) return;
  n = R::neg(std::move(n));
  d = R::neg(std::move(d));
}

// n and d divided by g when g divides both; false leaves them unchanged.
template <class R>
bool divide_both(typename R::Poly& n, typename R::Poly& d, const typename R::Poly& g) {
  auto qn = R::exact_div(n, g);
  if (!qn) return false;
  auto qd = R::exact_div(d, g);
  if (!qd) return false;
  n = std::move(*qn);
  d = std::move(*qd);
  return true;
}

// n and d divided by their gcd. True when they are then known to be coprime;
// false when the ring had no gcd or a division failed (both unchanged).
template <class R>
std::expected<bool, typename R::Error> cancel_gcd(typename R::Poly& n, typename R::Poly& d) {
  auto g = R::gcd(n, d);
  if (!g) return std::unexpected(std::move(g.error()));
  if (!*g) return false;
  if (R::is_one(**g)) return true;
  return divide_both<R>(n, d, **g);
}

namespace detail {

// a and b, from two different reduced fractions, with their common factor
// divided out; nothing when there is none or it cannot be found (the
// operands then stand as they are).
template <class R>
std::expected<std::optional<std::pair<typename R::Poly, typename R::Poly>>, typename R::Error> cross_cancel(
    const typename R::Poly& a, const typename R::Poly& b) {
  using Pair = std::pair<typename R::Poly, typename R::Poly>;
  if (R::is_one(a) || R::is_one(b)) return std::optional<Pair>();
  auto g = R::gcd(a, b);
  if (!g) return std::unexpected(std::move(g.error()));
  if (!*g || R::is_one(**g)) return std::optional<Pair>();
  auto x = R::exact_div(a, **g);
  if (!x) return std::optional<Pair>();
  auto y = R::exact_div(b, **g);
  if (!y) return std::optional<Pair>();
  return std::optional<Pair>(Pair(std::move(*x), std::move(*y)));
}

template <class R>
Result<R> signed_parts(typename R::Poly n, typename R::Poly d) {
  normalise_sign<R>(n, d);
  return Parts<typename R::Poly>{std::move(n), std::move(d)};
}

}  // namespace detail

// a/b + c/d.
template <class R>
Result<R> add(const typename R::Poly& a, const typename R::Poly& b, const typename R::Poly& c,
              const typename R::Poly& d) {
  using P = typename R::Poly;
  if constexpr (!R::kReducedOperands) {
    auto ad = R::mul(a, d);
    if (!ad) return std::unexpected(std::move(ad.error()));
    auto cb = R::mul(c, b);
    if (!cb) return std::unexpected(std::move(cb.error()));
    auto bd = R::mul(b, d);
    if (!bd) return std::unexpected(std::move(bd.error()));
    return R::reduce(R::add(std::move(*ad), std::move(*cb)), std::move(*bd));
  } else {
    if (R::is_zero(a)) return Parts<P>{c, d};
    if (R::is_zero(c)) return Parts<P>{a, b};
    if (R::is_one(b) && R::is_one(d)) return Parts<P>{R::add(a, c), b};
    if (b == d) return R::reduce(R::add(a, c), b);
    // s/(b·d1) with b = g·b1, d = g·d1: s is coprime to b1 and to d1, so
    // only g can still share a factor with it.
    auto found = R::gcd(b, d);
    if (!found) return std::unexpected(std::move(found.error()));
    auto sum = [](const P& x, const P& y, const P& z, const P& w) -> std::expected<P, typename R::Error> {
      auto xy = R::mul(x, y);
      if (!xy) return xy;
      auto zw = R::mul(z, w);
      if (!zw) return zw;
      return R::add(*xy, *zw);
    };
    if (*found && R::is_one(**found)) {
      auto s = sum(a, d, c, b);
      if (!s) return std::unexpected(std::move(s.error()));
      if (R::is_zero(*s)) return Parts<P>{std::move(*s), R::one_like(b)};
      auto bd = R::mul(b, d);
      if (!bd) return std::unexpected(std::move(bd.error()));
      return detail::signed_parts<R>(std::move(*s), std::move(*bd));
    }
    std::optional<P> b1, d1;
    if (*found) {
      b1 = R::exact_div(b, **found);
      d1 = R::exact_div(d, **found);
    }
    if (!b1 || !d1) {
      auto s = sum(a, d, c, b);
      if (!s) return std::unexpected(std::move(s.error()));
      auto bd = R::mul(b, d);
      if (!bd) return std::unexpected(std::move(bd.error()));
      if (R::is_zero(*s)) return Parts<P>{std::move(*s), R::one_like(b)};
      return R::reduce(std::move(*s), std::move(*bd));
    }
    const P& g = **found;
    auto s = sum(a, *d1, c, *b1);
    if (!s) return std::unexpected(std::move(s.error()));
    if (R::is_zero(*s)) return Parts<P>{std::move(*s), R::one_like(b)};
    auto lcm = R::mul(b, *d1);
    if (!lcm) return std::unexpected(std::move(lcm.error()));
    auto g2 = R::gcd(*s, g);
    if (!g2) return std::unexpected(std::move(g2.error()));
    if (!*g2 || R::is_one(**g2)) return detail::signed_parts<R>(std::move(*s), std::move(*lcm));
    auto s2 = R::exact_div(*s, **g2);
    auto l2 = s2 ? R::exact_div(*lcm, **g2) : std::nullopt;
    if (s2 && l2) return R::reduce(std::move(*s2), std::move(*l2));
    return detail::signed_parts<R>(std::move(*s), std::move(*lcm));
  }
}

// (a/b)·(c/d).
template <class R>
Result<R> mul(const typename R::Poly& a, const typename R::Poly& b, const typename R::Poly& c,
              const typename R::Poly& d) {
  using P = typename R::Poly;
  if constexpr (!R::kReducedOperands) {
    auto n = R::mul(a, c);
    if (!n) return std::unexpected(std::move(n.error()));
    auto m = R::mul(b, d);
    if (!m) return std::unexpected(std::move(m.error()));
    return R::reduce(std::move(*n), std::move(*m));
  } else {
    if (R::is_zero(a)) return Parts<P>{a, R::one_like(b)};
    if (R::is_zero(c)) return Parts<P>{c, R::one_like(b)};
    if (R::is_one(b) && R::is_one(d)) {
      auto n = R::mul(a, c);
      if (!n) return std::unexpected(std::move(n.error()));
      return Parts<P>{std::move(*n), b};
    }
    auto ad = detail::cross_cancel<R>(a, d);
    if (!ad) return std::unexpected(std::move(ad.error()));
    auto cb = detail::cross_cancel<R>(c, b);
    if (!cb) return std::unexpected(std::move(cb.error()));
    const P& a1 = *ad ? (*ad)->first : a;
    const P& d1 = *ad ? (*ad)->second : d;
    const P& c1 = *cb ? (*cb)->first : c;
    const P& b1 = *cb ? (*cb)->second : b;
    auto n = R::mul(a1, c1);
    if (!n) return std::unexpected(std::move(n.error()));
    auto m = R::mul(b1, d1);
    if (!m) return std::unexpected(std::move(m.error()));
    return detail::signed_parts<R>(std::move(*n), std::move(*m));
  }
}

// (a/b)/(c/d): the product with c/d turned over; R::zero_divisor() when c is 0.
template <class R>
Result<R> div(const typename R::Poly& a, const typename R::Poly& b, const typename R::Poly& c,
              const typename R::Poly& d) {
  if (R::is_zero(c)) return std::unexpected(R::zero_divisor());
  if constexpr (!R::kReducedOperands) {
    return mul<R>(a, b, d, c);
  } else {
    auto n = d, m = c;
    normalise_sign<R>(n, m);
    return mul<R>(a, b, n, m);
  }
}

}  // namespace vantorel::quotient
