#pragma once
// F(x): rational functions in one variable over a field F, written once and
// kept in normal form — numerator and denominator trimmed and coprime, the
// denominator monic, zero as 0/1 — so equal values have equal
// representations and FracField<F> is itself a field for field_poly (hence
// ℚ(x)[y], F_p(x)[y] and K(x)[y] are DensePoly instances, not new types).
//
// Over ℚ the element is RatFn (qpoly.hpp), whose operations are these; over
// another field it is Frac<F>.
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

template <class E, class F>
E add(const E& a, const E& b, const F& f) {
  using field_poly::mul;
  return make<E>(field_poly::add(mul(a.num, b.den, f), mul(b.num, a.den, f), f), mul(a.den, b.den, f), f);
}

// Through make, so an operand read unreduced from an expression comes out
// reduced.
template <class E, class F>
E neg(const E& a, const F& f) {
  return make<E>(field_poly::neg(a.num, f), a.den, f);
}

template <class E, class F>
E sub(const E& a, const E& b, const F& f) {
  return add(a, neg(b, f), f);
}

template <class E, class F>
E mul(const E& a, const E& b, const F& f) {
  return make<E>(field_poly::mul(a.num, b.num, f), field_poly::mul(a.den, b.den, f), f);
}

// 1/a; a zero a stops the call with "RatFn: zero denominator".
template <class E, class F>
E inv(const E& a, const F& f) {
  return make<E>(a.den, a.num, f);
}

// d/dx: (num'·den − num·den')/den².
template <class E, class F>
E derivative(const E& a, const F& f) {
  using field_poly::derivative;
  using field_poly::mul;
  return make<E>(field_poly::sub(mul(derivative(a.num, f), a.den, f), mul(a.num, derivative(a.den, f), f), f),
                 mul(a.den, a.den, f), f);
}

}  // namespace frac

// The field F(x) of rational functions over F.
template <class F>
class FracField {
 public:
  using Elem = typename frac_elem<F>::type;
  using Poly = decltype(Elem::num);
  FracField() requires std::is_default_constructible_v<F> = default;
  explicit FracField(F base) : base_(std::move(base)) {}
  const F& base() const { return base_; }

  Elem make(Poly num, Poly den) const { return frac::make<Elem>(std::move(num), std::move(den), base_); }
  Elem zero() const { return Elem{Poly{}, Poly{base_.one()}}; }
  Elem one() const { return from_i64(1); }
  Elem from_i64(std::int64_t k) const { return make(Poly{base_.from_i64(k)}, Poly{base_.one()}); }
  // The variable x.
  Elem generator() const { return make(Poly{base_.zero(), base_.one()}, Poly{base_.one()}); }
  bool is_zero(const Elem& a) const { return a.num.empty(); }
  Elem add(const Elem& a, const Elem& b) const { return frac::add(a, b, base_); }
  Elem sub(const Elem& a, const Elem& b) const { return frac::sub(a, b, base_); }
  Elem mul(const Elem& a, const Elem& b) const { return frac::mul(a, b, base_); }
  std::optional<Elem> inv(const Elem& a) const {
    if (is_zero(a)) return std::nullopt;
    return frac::inv(a, base_);
  }
  Elem derivative(const Elem& a) const { return frac::derivative(a, base_); }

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
};

using RatFnField = FracField<QField>;

}  // namespace vantorel
