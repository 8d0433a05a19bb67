#pragma once
// F(x): rational functions in one variable over a field F, written once and
// kept in normal form — numerator and denominator trimmed and coprime, the
// denominator monic, zero as 0/1 — so equal values have equal
// representations and FracField<F> is itself a field for field_poly (hence
// ℚ(x)[y], F_p(x)[y] and K(x)[y] are DensePoly instances, not new types).
//
// Over ℚ the element is RatFn (qpoly.hpp), whose operations are these; over
// another field it is Frac<F>.
//
// The normal form is a policy (frac_form::Reduced by default).
// frac_form::GuardedReduced keeps a fraction reduced only as far as the
// polynomial type's own gcd goes, for towers whose gcds run under a work
// guard and answer 1 once it trips: the value stays exact, the
// representation may then be unreduced. frac_form::Henrici keeps the
// reduced form by Henrici's sum and product, whose gcds are those of the
// operands' smaller parts, for operands known to be reduced (its gcd is a
// parameter, so a tower may pass its guarded one).
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/poly/field_poly.hpp"

namespace vantorel {

template <class F>
struct Frac {
  DensePoly<F> num;
  DensePoly<F> den;
  bool operator==(const Frac&) const = default;
};

template <class F> struct frac_elem { using type = Frac<F>; };
template <> struct frac_elem<QField> { using type = RatFn; };

namespace frac {

inline constexpr const char* kZeroDenominator = qpoly::kZeroDenominator;

template <class E> using poly_t = decltype(E::num);

// num/den in normal form; a zero den stops the call with "RatFn: zero
// denominator".
template <class E, class F>
E make(poly_t<E> num, poly_t<E> den, const F& f) {
  num = field_poly::trim(std::move(num), f);
  den = field_poly::trim(std::move(den), f);
  if (den.empty()) panic(kZeroDenominator);
  if (num.empty()) return E{poly_t<E>{}, poly_t<E>{f.one()}};
  const auto g = field_poly::gcd(num, den, f);
  if (g.size() > 1) {
    num = field_poly::quo(num, g, f);
    den = field_poly::quo(den, g, f);
  }
  if (!(den.back() == f.one())) {
    const auto inv = f.inv(den.back());
    if (!inv) panic(field_poly::kNonzeroLeadingInvertible);
    num = field_poly::scale(num, *inv, f);
    den = field_poly::scale(den, *inv, f);
  }
  return E{std::move(num), std::move(den)};
}

}  // namespace frac

// The normal forms of a fraction field, outside namespace frac so that no
// routine of frac is found through a policy type.
namespace frac_form {

// The normal form of every result. A policy R offers
//   template <class E, class F> E make(poly_t<E> num, poly_t<E> den, const F& f) const;
//   template <class P, class F> P mul(const P& a, const P& b, const F& f) const;
//   static constexpr bool canonical_operands;
// mul is the product of numerators and denominators (a tower may check its
// budget inside); canonical_operands is true when operands are known to be
// in R's form already, so a zero operand is the other's result as it is and
// a negation needs no make.

// The plain product, for policies whose products check nothing.
struct PlainProduct {
  template <class P, class F>
  P mul(const P& a, const P& b, const F& f) const {
    return field_poly::mul(a, b, f);
  }
};

struct Reduced : PlainProduct {
  static constexpr bool canonical_operands = false;
  template <class E, class F>
  E make(frac::poly_t<E> num, frac::poly_t<E> den, const F& f) const {
    return frac::make<E>(std::move(num), std::move(den), f);
  }
};

// Reduced as far as the polynomial type P's own routines go: P::gcd may
// answer 1 (a work guard tripped) and a P::div_exact that fails leaves the
// pair as it is, so the fraction is exact but may be unreduced (equal values
// compare equal through their difference, not through ==). A zero
// denominator is kept for the caller, which reports it; the denominator's
// leading coefficient is made 1.
struct GuardedReduced : PlainProduct {
  static constexpr bool canonical_operands = true;
  template <class E, class F>
  E make(frac::poly_t<E> num, frac::poly_t<E> den, const F& f) const {
    using P = frac::poly_t<E>;
    num = field_poly::trim(std::move(num), f);
    den = field_poly::trim(std::move(den), f);
    if (num.empty()) return E{P{}, P{f.one()}};
    if (den.empty()) return E{std::move(num), std::move(den)};
    if (num.size() >= 2 && den.size() >= 2) {
      const P g = P::gcd(num, den);
      if (field_poly::degree(g, f) >= 1) {
        auto qn = P::div_exact(num, g);
        auto qd = P::div_exact(den, g);
        if (qn && qd) {
          num = std::move(*qn);
          den = std::move(*qd);
        }
      }
    }
    if (const auto inv = f.inv(den.back())) {
      num = field_poly::scale(num, *inv, f);
      den = field_poly::scale(den, *inv, f);
    }
    return E{std::move(num), std::move(den)};
  }
};

// The field's own gcd, the default of Henrici.
struct FieldGcd {
  template <class P, class F>
  P operator()(const P& a, const P& b, const F& f) const {
    return field_poly::gcd(a, b, f);
  }
};

// The Reduced normal form kept by Henrici's algorithms, for operands already
// in it: a sum takes the gcd g of the two denominators and then only the gcd
// of its numerator with g; a product cancels each numerator against the
// other denominator before multiplying; a reciprocal swaps the pair and makes
// it monic. No gcd of the (larger) result is taken, and the result is
// reduced again. `make`, the normal form of an arbitrary pair, takes the
// field's full gcd (a zero denominator is kept for the caller, which reports
// it).
//
// Gcd (called as gcd(a, b, f)) serves the small gcds of sums and products:
// a polynomial type's own, possibly guarded one. When it answers 1 where the
// operands do have a common factor, the result is the exact value, not
// reduced; an inexact division by its answer is treated the same way.
template <class Gcd = FieldGcd>
struct Henrici : PlainProduct {
  static constexpr bool canonical_operands = true;
  [[no_unique_address]] Gcd gcd{};


  template <class E, class F>
  E make(frac::poly_t<E> num, frac::poly_t<E> den, const F& f) const {
    using P = frac::poly_t<E>;
    if (field_poly::degree(num, f) < 0) return E{P{}, P{f.one()}};
    if (field_poly::degree(den, f) < 0) return E{field_poly::trim(std::move(num), f), P{}};
    return frac::make<E>(std::move(num), std::move(den), f);
  }

  // num/den with den made monic and no gcd: for pairs coprime by
  // construction.
  template <class E, class F>
  E coprime(frac::poly_t<E> num, frac::poly_t<E> den, const F& f) const {
    using P = frac::poly_t<E>;
    num = field_poly::trim(std::move(num), f);
    if (num.empty()) return E{P{}, P{f.one()}};
    den = field_poly::trim(std::move(den), f);
    if (!den.empty() && !(den.back() == f.one())) {
      const auto inv = f.inv(den.back());
      if (!inv) panic(field_poly::kNonzeroLeadingInvertible);
      num = field_poly::scale(num, *inv, f);
      den = field_poly::scale(den, *inv, f);
    }
    return E{std::move(num), std::move(den)};
  }

  // (p/g, q/g) for g = gcd(p, q); p and q as they are when either is a
  // constant, when g is one or when a division by g is not exact.
  template <class P, class F>
  std::pair<P, P> cancel(const P& p, const P& q, const F& f) const {
    if (p.size() <= 1 || q.size() <= 1) return {p, q};
    const P g = gcd(p, q, f);
    if (g.size() <= 1) return {p, q};
    auto pg = field_poly::exact_div(p, g, f);
    auto qg = field_poly::exact_div(q, g, f);
    if (!pg || !qg) return {p, q};
    return {std::move(*pg), std::move(*qg)};
  }

  template <class E, class F>
  E sum(const E& a, const E& b, const F& f) const {
    using P = frac::poly_t<E>;
    if (field_poly::degree(a.num, f) < 0) return b;
    if (field_poly::degree(b.num, f) < 0) return a;
    const auto cross = [&](const P& da, const P& db) {
      return field_poly::add(mul(a.num, db, f), mul(b.num, da, f), f);
    };
    if (a.den.size() <= 1 || b.den.size() <= 1) return coprime<E>(cross(a.den, b.den), mul(a.den, b.den, f), f);
    const P g = gcd(a.den, b.den, f);
    if (g.size() <= 1) return coprime<E>(cross(a.den, b.den), mul(a.den, b.den, f), f);
    auto da = field_poly::exact_div(a.den, g, f);
    auto db = field_poly::exact_div(b.den, g, f);
    if (!da || !db) return make<E>(cross(a.den, b.den), mul(a.den, b.den, f), f);
    // a.num/(g·da) + b.num/(g·db) = (a.num·db + b.num·da)/(g·da·db): a
    // factor common to that numerator and the denominator divides g.
    P n = cross(*da, *db);
    if (n.empty()) return E{P{}, P{f.one()}};
    P d = mul(a.den, *db, f);
    if (n.size() > 1) {
      const P h = gcd(n, g, f);
      if (h.size() > 1) {
        auto nh = field_poly::exact_div(n, h, f);
        auto dh = field_poly::exact_div(d, h, f);
        if (nh && dh) return coprime<E>(std::move(*nh), std::move(*dh), f);
      }
    }
    return coprime<E>(std::move(n), std::move(d), f);
  }

  template <class E, class F>
  E product(const E& a, const E& b, const F& f) const {
    using P = frac::poly_t<E>;
    if (field_poly::degree(a.num, f) < 0 || field_poly::degree(b.num, f) < 0) return E{P{}, P{f.one()}};
    auto [an, bd] = cancel(a.num, b.den, f);
    auto [bn, ad] = cancel(b.num, a.den, f);
    return coprime<E>(mul(an, bn, f), mul(ad, bd, f), f);
  }
};

}  // namespace frac_form

namespace frac {

template <class E, class F>
bool is_zero(const E& a, const F& f) {
  return field_poly::degree(a.num, f) < 0;
}

// −p coefficient by coefficient: through the field's neg when it has one (a
// subtraction from zero would normalise each coefficient of ℚ(x)(y)).
template <class P, class F>
P negate(const P& p, const F& f) {
  if constexpr (requires(const typename F::Elem& x) { f.neg(x); }) {
    P r;
    r.reserve(p.size());
    for (const auto& x : p) r.push_back(f.neg(x));
    return r;
  } else {
    return field_poly::neg(p, f);
  }
}

template <class E, class F, class R = frac_form::Reduced>
E add(const E& a, const E& b, const F& f, const R& r = R{}) {
  if constexpr (requires { r.template sum<E>(a, b, f); }) {
    return r.template sum<E>(a, b, f);
  } else {
    if constexpr (R::canonical_operands) {
      if (is_zero(a, f)) return b;
      if (is_zero(b, f)) return a;
    }
    return r.template make<E>(field_poly::add(r.mul(a.num, b.den, f), r.mul(b.num, a.den, f), f),
                              r.mul(a.den, b.den, f), f);
  }
}

// Through make unless operands are canonical, so an operand read unreduced
// from an expression comes out reduced.
template <class E, class F, class R = frac_form::Reduced>
E neg(const E& a, const F& f, const R& r = R{}) {
  if constexpr (R::canonical_operands) return E{negate(a.num, f), a.den};
  else return r.template make<E>(field_poly::neg(a.num, f), a.den, f);
}

template <class E, class F, class R = frac_form::Reduced>
E sub(const E& a, const E& b, const F& f, const R& r = R{}) {
  return add(a, neg(b, f, r), f, r);
}

template <class E, class F, class R = frac_form::Reduced>
E mul(const E& a, const E& b, const F& f, const R& r = R{}) {
  if constexpr (requires { r.template product<E>(a, b, f); }) {
    return r.template product<E>(a, b, f);
  } else {
    if constexpr (R::canonical_operands)
      if (is_zero(a, f) || is_zero(b, f)) return E{poly_t<E>{}, poly_t<E>{f.one()}};
    return r.template make<E>(r.mul(a.num, b.num, f), r.mul(a.den, b.den, f), f);
  }
}

// 1/a; a zero a stops the call with "RatFn: zero denominator" (Reduced).
// A policy with `coprime` swaps a reduced pair without a gcd.
template <class E, class F, class R = frac_form::Reduced>
E inv(const E& a, const F& f, const R& r = R{}) {
  if constexpr (requires { r.template coprime<E>(a.den, a.num, f); }) return r.template coprime<E>(a.den, a.num, f);
  else return r.template make<E>(a.den, a.num, f);
}

// d/dx: (num'·den − num·den')/den².
template <class E, class F, class R = frac_form::Reduced>
E derivative(const E& a, const F& f, const R& r = R{}) {
  using field_poly::derivative;
  using field_poly::mul;
  return r.template make<E>(
      field_poly::sub(mul(derivative(a.num, f), a.den, f), mul(a.num, derivative(a.den, f), f), f),
      mul(a.den, a.den, f), f);
}

}  // namespace frac

// The field F(x) of rational functions over F, its elements kept in the
// normal form of R, of type E (a struct of two polynomials num and den).
template <class F, class R = frac_form::Reduced, class E = typename frac_elem<F>::type>
class FracField {
 public:
  using Elem = E;
  using Poly = decltype(Elem::num);
  FracField() requires std::is_default_constructible_v<F> = default;
  explicit FracField(F base) : base_(std::move(base)) {}
  const F& base() const { return base_; }

  Elem make(Poly num, Poly den) const { return reduce_.template make<Elem>(std::move(num), std::move(den), base_); }
  Elem zero() const { return Elem{Poly{}, Poly{base_.one()}}; }
  Elem one() const { return from_i64(1); }
  // A constant over 1 is in every normal form: no make.
  Elem from_i64(std::int64_t k) const {
    auto c = base_.from_i64(k);
    if (base_.is_zero(c)) return zero();
    return Elem{Poly{std::move(c)}, Poly{base_.one()}};
  }
  // The variable x.
  Elem generator() const { return make(Poly{base_.zero(), base_.one()}, Poly{base_.one()}); }
  bool is_zero(const Elem& a) const { return frac::is_zero(a, base_); }
  Elem add(const Elem& a, const Elem& b) const { return frac::add(a, b, base_, reduce_); }
  Elem sub(const Elem& a, const Elem& b) const { return frac::sub(a, b, base_, reduce_); }
  Elem neg(const Elem& a) const { return frac::neg(a, base_, reduce_); }
  Elem mul(const Elem& a, const Elem& b) const { return frac::mul(a, b, base_, reduce_); }
  std::optional<Elem> inv(const Elem& a) const {
    if (is_zero(a)) return std::nullopt;
    return frac::inv(a, base_, reduce_);
  }
  Elem derivative(const Elem& a) const { return frac::derivative(a, base_, reduce_); }

  std::uint64_t characteristic() const requires requires(const F& f) { f.characteristic(); } {
    return base_.characteristic();
  }
  // In characteristic c, num/den (coprime, den monic) is a c-th power exactly
  // when both are c-th powers, that is polynomials in x^c over a field whose
  // coefficients have c-th roots.
  std::optional<Elem> pth_root(const Elem& a) const requires requires(const F& f) { f.characteristic(); } {
    auto root = [&](const Poly& p) -> std::optional<Poly> {
      const std::uint64_t c = base_.characteristic();
      Poly r;
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (i % c == 0) {
          auto s = base_.pth_root(p[i]);
          if (!s) return std::nullopt;
          r.push_back(std::move(*s));
        } else if (!base_.is_zero(p[i])) {
          return std::nullopt;
        }
      }
      return r;
    };
    auto n = root(a.num), d = root(a.den);
    if (!n || !d) return std::nullopt;
    return make(std::move(*n), std::move(*d));
  }

 private:
  F base_{};
  R reduce_{};
};

using RatFnField = FracField<QField>;

}  // namespace vantorel
