#pragma once
// Reduced quotients n/d over a polynomial ring with a gcd and exact division,
// written once: the arithmetic on (numerator, denominator) pairs and the
// value type `Fraction` every quotient type of such a ring is. A ring is a
// traits class R:
//
//   using Poly, Error;
//   static constexpr bool kFallible;   // false: no operation but a division fails
//   bool is_zero(const Poly&); bool is_one(const Poly&);  // the constant 1
//   bool negative_lead(const Poly&);    // leading coefficient below 0
//   Poly neg(Poly); Poly add(const Poly&, const Poly&);
//   Poly one_like(const Poly&);        // 1 in the ring of the argument
//   std::expected<Poly, Error> mul(const Poly&, const Poly&);
//   // none: no answer, and the pair is left as it is (still correct)
//   std::expected<std::optional<Poly>, Error> gcd(const Poly&, const Poly&);
//   std::optional<Poly> exact_div(const Poly&, const Poly&);
//   Error zero_divisor();
//   // the full normal form of n/d (d nonzero): zero is 0/1
//   std::expected<Parts<Poly>, Error> reduce(Poly n, Poly d);
//
// Every operand is taken to be in that normal form, so a sum cancels only
// through the gcd of the denominators and a product through the gcds across
// numerators and denominators (small gcds instead of one of the full
// result). An operand that is not reduced (a gcd the ring could not find)
// gives a correct result that may not be reduced either.
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

namespace vantorel::quotient {

template <class Poly>
struct Parts {
  Poly num, den;
};

template <class R>
using Result = std::expected<Parts<typename R::Poly>, typename R::Error>;

// `var` is the value of `expr`, an expected; its error returns at once.
#define VANTOREL_QUOTIENT_TRY(var, expr) \
  auto var = (expr);                     \
  if (!var) return std::unexpected(std::move(var.error()))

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
  VANTOREL_QUOTIENT_TRY(g, R::gcd(n, d));
  if (!*g) return false;
  if (R::is_one(**g)) return true;
  return divide_both<R>(n, d, **g);
}

namespace detail {

template <class R>
using Maybe = std::expected<typename R::Poly, typename R::Error>;

// a and b, from two different reduced fractions, with their common factor
// divided out; nothing when there is none or it cannot be found (the
// operands then stand as they are).
template <class R>
std::expected<std::optional<std::pair<typename R::Poly, typename R::Poly>>, typename R::Error> cross_cancel(
    const typename R::Poly& a, const typename R::Poly& b) {
  using Pair = std::pair<typename R::Poly, typename R::Poly>;
  if (R::is_one(a) || R::is_one(b)) return std::optional<Pair>();
  VANTOREL_QUOTIENT_TRY(g, R::gcd(a, b));
  if (!*g || R::is_one(**g)) return std::optional<Pair>();
  auto x = R::exact_div(a, **g);
  auto y = x ? R::exact_div(b, **g) : std::nullopt;
  if (!y) return std::optional<Pair>();
  return std::optional<Pair>(Pair(std::move(*x), std::move(*y)));
}

// x·y + z·w.
template <class R>
Maybe<R> cross_sum(const typename R::Poly& x, const typename R::Poly& y, const typename R::Poly& z,
                   const typename R::Poly& w) {
  VANTOREL_QUOTIENT_TRY(xy, R::mul(x, y));
  VANTOREL_QUOTIENT_TRY(zw, R::mul(z, w));
  return R::add(std::move(*xy), std::move(*zw));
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
  if (R::is_zero(a)) return Parts<P>{c, d};
  if (R::is_zero(c)) return Parts<P>{a, b};
  if (R::is_one(b) && R::is_one(d)) return Parts<P>{R::add(a, c), b};
  if (b == d) return R::reduce(R::add(a, c), b);
  // s/(b·d1) with b = g·b1, d = g·d1: s is coprime to b1 and to d1, so
  // only g can still share a factor with it.
  VANTOREL_QUOTIENT_TRY(found, R::gcd(b, d));
  const bool coprime = *found && R::is_one(**found);
  std::optional<P> b1, d1;
  if (*found && !coprime) {
    b1 = R::exact_div(b, **found);
    if (b1) d1 = R::exact_div(d, **found);
  }
  if (coprime || !d1) {
    VANTOREL_QUOTIENT_TRY(s, detail::cross_sum<R>(a, d, c, b));
    if (R::is_zero(*s)) return Parts<P>{std::move(*s), R::one_like(b)};
    VANTOREL_QUOTIENT_TRY(bd, R::mul(b, d));
    // Without the gcd of the denominators nothing is known of s and b·d.
    if (!coprime) return R::reduce(std::move(*s), std::move(*bd));
    return detail::signed_parts<R>(std::move(*s), std::move(*bd));
  }
  VANTOREL_QUOTIENT_TRY(s, detail::cross_sum<R>(a, *d1, c, *b1));
  if (R::is_zero(*s)) return Parts<P>{std::move(*s), R::one_like(b)};
  VANTOREL_QUOTIENT_TRY(lcm, R::mul(b, *d1));
  VANTOREL_QUOTIENT_TRY(g2, R::gcd(*s, **found));
  if (!*g2 || R::is_one(**g2)) return detail::signed_parts<R>(std::move(*s), std::move(*lcm));
  auto s2 = R::exact_div(*s, **g2);
  auto l2 = s2 ? R::exact_div(*lcm, **g2) : std::nullopt;
  if (s2 && l2) return R::reduce(std::move(*s2), std::move(*l2));
  return detail::signed_parts<R>(std::move(*s), std::move(*lcm));
}

// (a/b)·(c/d).
template <class R>
Result<R> mul(const typename R::Poly& a, const typename R::Poly& b, const typename R::Poly& c,
              const typename R::Poly& d) {
  using P = typename R::Poly;
  if (R::is_zero(a)) return Parts<P>{a, R::one_like(b)};
  if (R::is_zero(c)) return Parts<P>{c, R::one_like(b)};
  if (R::is_one(b) && R::is_one(d)) {
    VANTOREL_QUOTIENT_TRY(n, R::mul(a, c));
    return Parts<P>{std::move(*n), b};
  }
  VANTOREL_QUOTIENT_TRY(ad, detail::cross_cancel<R>(a, d));
  VANTOREL_QUOTIENT_TRY(cb, detail::cross_cancel<R>(c, b));
  VANTOREL_QUOTIENT_TRY(n, R::mul(*ad ? (*ad)->first : a, *cb ? (*cb)->first : c));
  VANTOREL_QUOTIENT_TRY(m, R::mul(*cb ? (*cb)->second : b, *ad ? (*ad)->second : d));
  return detail::signed_parts<R>(std::move(*n), std::move(*m));
}

// (a/b)/(c/d): the product with c/d turned over; R::zero_divisor() when c is 0.
template <class R>
Result<R> div(const typename R::Poly& a, const typename R::Poly& b, const typename R::Poly& c,
              const typename R::Poly& d) {
  if (R::is_zero(c)) return std::unexpected(R::zero_divisor());
  auto n = d, m = c;
  normalise_sign<R>(n, m);
  return mul<R>(a, b, n, m);
}

// A reduced quotient numer/denom as a value: the one quotient type of every
// ring R, named by deriving from it (CRTP), so each named type adds only its
// own readers and constructors:
//
//   struct RationalFunction : quotient::Fraction<Ring, RationalFunction> {...};
//
// Values built by `make` and by the arithmetic are in R::reduce's normal
// form. The fields are public for reading; a value assembled from them must
// already be reduced (p/1 is). A division by zero is R::zero_divisor(); the
// other operations fail only when R::kFallible, and otherwise return the
// value itself.
template <class R, class Self>
struct Fraction {
  using Poly = typename R::Poly;
  using Error = typename R::Error;
  // What the operations other than a division return.
  using Result = std::conditional_t<R::kFallible, std::expected<Self, Error>, Self>;
  using Quotient = std::expected<Self, Error>;

  Poly numer, denom;

  // The normal form of n/d; a zero d is refused by a fallible ring and a
  // precondition of an infallible one.
  static Result make(Poly n, Poly d) { return finish(R::reduce(std::move(n), std::move(d))); }
  static Result add(const Self& a, const Self& b) { return finish(quotient::add<R>(a.numer, a.denom, b.numer, b.denom)); }
  static Result sub(const Self& a, const Self& b) { return add(a, neg(b)); }
  static Result mul(const Self& a, const Self& b) { return finish(quotient::mul<R>(a.numer, a.denom, b.numer, b.denom)); }
  static Quotient div(const Self& a, const Self& b) { return held(quotient::div<R>(a.numer, a.denom, b.numer, b.denom)); }
  // 1/a: numerator and denominator swapped, the sign moved up.
  static Quotient inv(const Self& a) {
    if (R::is_zero(a.numer)) return std::unexpected(R::zero_divisor());
    Poly n = a.denom, d = a.numer;
    normalise_sign<R>(n, d);
    return Self{{std::move(n), std::move(d)}};
  }
  // The numerator negated; still reduced.
  static Self neg(const Self& a) { return Self{{R::neg(a.numer), a.denom}}; }

  bool is_zero() const { return R::is_zero(numer); }
  // The stored form is 1/1.
  bool is_one() const { return R::is_one(numer) && R::is_one(denom); }
  bool operator==(const Fraction&) const = default;

 private:
  static Self assemble(Parts<Poly>&& p) { return Self{{std::move(p.num), std::move(p.den)}}; }
  static Quotient held(quotient::Result<R>&& r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return assemble(std::move(*r));
  }
  static Result finish(quotient::Result<R>&& r) {
    if constexpr (R::kFallible) return held(std::move(r));
    else return assemble(std::move(*r));  // the ring reports no error
  }
};

#undef VANTOREL_QUOTIENT_TRY

}  // namespace vantorel::quotient
