#pragma once
// Dense polynomials over a field, written once: sum, difference, product,
// scaling, division with remainder, the extended Euclidean algorithm with a
// monic gcd, and the inverse modulo a polynomial.
//
// A field is an object F with
//   using Elem; Elem zero() const; Elem one() const; bool is_zero(const Elem&) const;
//   Elem add(a, b) const; Elem sub(a, b) const; Elem mul(a, b) const;
//   std::optional<Elem> inv(const Elem&) const;   // none for zero
// and a polynomial is a vector of its Elems, constant term first. Every
// routine returns trimmed polynomials (no trailing zero; zero is empty) and
// accepts untrimmed ones. Stateless fields (Q, Q(x)) are found from the
// polynomial type; a field with state (a number field) is passed in.
//
// Instances here: Q on QPoly (QField), Q(x) on RatFnPoly (RatFnField); the
// number field of number_field.hpp is a field object too. The suffixed
// names (div_rem_q, xgcd_ratfn, ...) are those instances.
#include <optional>
#include <tuple>
#include <utility>

#include "core/common/panic.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

// The rationals.
struct QField {
  using Elem = BigRat;
  Elem zero() const { return BigRat(); }
  Elem one() const { return BigRat::raw(BigInt(1), BigInt(1)); }
  bool is_zero(const Elem& a) const { return a.sign() == 0; }
  Elem add(const Elem& a, const Elem& b) const { Elem r; mpq_add(r.get(), a.get(), b.get()); return r; }
  Elem sub(const Elem& a, const Elem& b) const { Elem r; mpq_sub(r.get(), a.get(), b.get()); return r; }
  Elem mul(const Elem& a, const Elem& b) const { Elem r; mpq_mul(r.get(), a.get(), b.get()); return r; }
  std::optional<Elem> inv(const Elem& a) const {
    if (a.sign() == 0) return std::nullopt;
    Elem r;
    mpq_inv(r.get(), a.get());
    return r;
  }
};

// Q(x): RatFn in normal form.
struct RatFnField {
  using Elem = RatFn;
  Elem zero() const { return RatFn{QPoly{}, QPoly::one()}; }
  Elem one() const { return RatFn::from_i64(1); }
  bool is_zero(const Elem& a) const { return a.is_zero(); }
  Elem add(const Elem& a, const Elem& b) const { return RatFn::add(a, b); }
  Elem sub(const Elem& a, const Elem& b) const { return RatFn::sub(a, b); }
  Elem mul(const Elem& a, const Elem& b) const { return RatFn::mul(a, b); }
  std::optional<Elem> inv(const Elem& a) const {
    if (a.is_zero()) return std::nullopt;
    return RatFn::inv(a);
  }
};

// A polynomial in one generator over Q(x), constant term first.
struct RatFnPoly : std::vector<RatFn> {
  using std::vector<RatFn>::vector;
  RatFnPoly() = default;
  explicit RatFnPoly(std::vector<RatFn> c) : std::vector<RatFn>(std::move(c)) {}

  // s·p, trimmed; empty when p is empty or s is zero.
  static RatFnPoly scale(const RatFnPoly& p, const RatFn& s);
  // n zero coefficients, untrimmed (an accumulator).
  static RatFnPoly zeros(std::size_t n);
  // Coefficient j is p_j/1.
  static RatFnPoly from_qpolys(const std::vector<QPoly>& list);
  // Coefficient b of each polynomial (zero where a polynomial is shorter).
  static std::vector<RatFn> coefficient_column(const std::vector<RatFnPoly>& list, std::size_t b);
  // d/dx of each coefficient, in order, untrimmed.
  static std::vector<RatFn> derivative_coefficients(const RatFnPoly& p);
  // n copies of r.
  static RatFnPoly filled(const RatFn& r, std::size_t n);
  // Equal after dropping trailing zero coefficients of each.
  static bool eq(const RatFnPoly& a, const RatFnPoly& b);
  // max over j in [i0, i1), j < size, p_j ≠ 0 of w1·(deg num − deg den) + w2·j;
  // none when no position qualifies.
  static std::optional<std::int64_t> weighted_degree(const RatFnPoly& p, std::size_t i0, std::size_t i1,
                                                     std::int64_t w1, std::int64_t w2);
  // For fractions num_j/den_j and a common multiple L of the den_j: the
  // numerators num_j·(L quo den_j).
  static std::vector<RatFnPoly> over_common_denominator(
      const std::vector<std::pair<RatFnPoly, RatFnPoly>>& fractions, const RatFnPoly& L);
};

namespace field_poly {

template <class P> struct field_of;
template <> struct field_of<QPoly> { using type = QField; };
template <> struct field_of<RatFnPoly> { using type = RatFnField; };

inline constexpr const char* kLeadingInvertible = "leading coefficient of a field element is invertible";
inline constexpr const char* kNonzeroLeadingInvertible =
    "nonzero leading coefficient of a field element is invertible";

template <class P, class F = typename field_of<P>::type>
P trim(P p, const F& f = F{}) {
  while (!p.empty() && f.is_zero(p.back())) p.pop_back();
  return p;
}

template <class P, class F = typename field_of<P>::type>
P add(const P& a, const P& b, const F& f = F{}) {
  P r(std::max(a.size(), b.size()), f.zero());
  for (std::size_t i = 0; i < a.size(); ++i) r[i] = f.add(r[i], a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) r[i] = f.add(r[i], b[i]);
  return trim(std::move(r), f);
}

template <class P, class F = typename field_of<P>::type>
P sub(const P& a, const P& b, const F& f = F{}) {
  P r(std::max(a.size(), b.size()), f.zero());
  for (std::size_t i = 0; i < a.size(); ++i) r[i] = f.add(r[i], a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) r[i] = f.sub(r[i], b[i]);
  return trim(std::move(r), f);
}

template <class P, class F = typename field_of<P>::type>
P mul(const P& a, const P& b, const F& f = F{}) {
  if (a.empty() || b.empty()) return P{};
  P r(a.size() + b.size() - 1, f.zero());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (f.is_zero(a[i])) continue;
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = f.add(r[i + j], f.mul(a[i], b[j]));
  }
  return trim(std::move(r), f);
}

template <class P, class F = typename field_of<P>::type>
P scale(const P& p, const typename F::Elem& s, const F& f = F{}) {
  if (p.empty() || f.is_zero(s)) return P{};
  P r;
  r.reserve(p.size());
  for (const auto& c : p) r.push_back(f.mul(c, s));
  return trim(std::move(r), f);
}

// a = q·b + r with r zero or deg r < deg b. A zero b stops the call.
template <class P, class F = typename field_of<P>::type>
std::pair<P, P> div_rem(const P& a, const P& b, const F& f = F{}) {
  const P bt = trim(P(b), f);
  if (bt.empty()) panic(panic_text::kDivisionByZero);
  const auto inv = f.inv(bt.back());
  if (!inv) panic(kLeadingInvertible);
  P r = trim(P(a), f);
  if (r.empty() || r.size() < bt.size()) return {P{}, std::move(r)};
  P q(r.size() - bt.size() + 1, f.zero());
  while (!r.empty() && r.size() >= bt.size()) {
    const std::size_t k = r.size() - bt.size();
    const auto t = f.mul(r.back(), *inv);
    q[k] = f.add(q[k], t);
    for (std::size_t j = 0; j < bt.size(); ++j) r[k + j] = f.sub(r[k + j], f.mul(t, bt[j]));
    // The leading term cancels exactly; drop it even when the field's
    // subtraction left a representation of zero.
    r.pop_back();
    r = trim(std::move(r), f);
  }
  return {trim(std::move(q), f), std::move(r)};
}

// (g, s, t) with s·a + t·b = g, g monic (zero when a and b are both zero).
template <class P, class F = typename field_of<P>::type>
std::tuple<P, P, P> xgcd(const P& a, const P& b, const F& f = F{}) {
  P r0 = trim(P(a), f), r1 = trim(P(b), f);
  P s0{f.one()}, s1{}, t0{}, t1{f.one()};
  while (!r1.empty()) {
    auto [q, rem] = field_poly::div_rem(r0, r1, f);
    P s2 = field_poly::sub(s0, field_poly::mul(q, s1, f), f);
    P t2 = field_poly::sub(t0, field_poly::mul(q, t1, f), f);
    r0 = std::exchange(r1, std::move(rem));
    s0 = std::exchange(s1, std::move(s2));
    t0 = std::exchange(t1, std::move(t2));
  }
  if (r0.empty()) return {P{}, trim(std::move(s0), f), trim(std::move(t0), f)};
  const auto inv = f.inv(r0.back());
  if (!inv) panic(kNonzeroLeadingInvertible);
  return {field_poly::scale(r0, *inv, f), field_poly::scale(s0, *inv, f), field_poly::scale(t0, *inv, f)};
}

// The inverse of a modulo m (degree below m's) when gcd(a, m) = 1.
template <class P, class F = typename field_of<P>::type>
std::optional<P> inv_mod(const P& a, const P& m, const F& f = F{}) {
  auto [g, s, t] = field_poly::xgcd(a, m, f);
  if (g.size() != 1) return std::nullopt;
  return field_poly::div_rem(s, m, f).second;
}

// The instances by name.
inline std::pair<QPoly, QPoly> div_rem_q(const QPoly& a, const QPoly& b) { return div_rem(a, b); }
// Through FLINT's multimodular gcd: Euclid over Q swells its coefficients,
// and one call on degree-200 inputs ran for minutes without a checkpoint.
std::tuple<QPoly, QPoly, QPoly> xgcd_q(const QPoly& a, const QPoly& b);
inline QPoly sub_q(const QPoly& a, const QPoly& b) { return sub(a, b); }
inline QPoly mul_q(const QPoly& a, const QPoly& b) { return mul(a, b); }
inline RatFnPoly add_ratfn(const RatFnPoly& a, const RatFnPoly& b) { return add(a, b); }
inline std::pair<RatFnPoly, RatFnPoly> div_rem_ratfn(const RatFnPoly& a, const RatFnPoly& b) { return div_rem(a, b); }
inline std::tuple<RatFnPoly, RatFnPoly, RatFnPoly> xgcd_ratfn(const RatFnPoly& a, const RatFnPoly& b) {
  return xgcd(a, b);
}

}  // namespace field_poly
}  // namespace vantorel
