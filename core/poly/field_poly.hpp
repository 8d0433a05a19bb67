#pragma once
// Dense univariate polynomials over a field, written once: sums, products,
// division with remainder, the gcd with its cofactors, the extended gcd, the
// resultant, evaluation, the derivative and the squarefree part.
//
// A field is an object F with
//   using Elem; Elem zero() const; Elem one() const; Elem from_i64(std::int64_t) const;
//   bool is_zero(const Elem&) const;
//   Elem add(a, b) const; Elem sub(a, b) const; Elem mul(a, b) const;
//   std::optional<Elem> inv(const Elem&) const;   // none for zero
// whose elements have one representation per value (so == is equality).
// A field of characteristic p > 0 also has characteristic() and
// pth_root(a) (none when a is no p-th power), used by squarefree_part.
//
// A polynomial is a vector of Elems, constant term first. Every routine
// returns trimmed polynomials (no trailing zero; zero is empty), accepts
// untrimmed ones and changes no operand. Stateless fields are found from the
// polynomial type (field_of); a field with state (F_p, a number field) is
// passed in.
//
// The fields: QField (ℚ; its polynomials are QPoly, and the expensive
// routines run in FLINT's fmpq_poly: see field_poly_q.cpp), PrimeField
// (F_p for a word prime p), NumberField (ℚ[z]/(m), number_field.hpp) and
// FracField<F> (F(x), the rational functions over any of these; FracField
// over ℚ is RatFn's field, so ℚ(x)[y] is DensePoly<RatFnField>).
//
// The try_ routines take a step callback, called once per quotient term and
// per Euclid step (try_mul: once per coefficient product); a false from it
// ends the routine with none (the budgeted engines pass
// qpoly::budget_checkpoint); try_div_rem hands it the running
// remainder when it takes one, for a stop on the remainder's size. They also
// answer none for a zero
// divisor or a leading coefficient without an inverse, where the plain
// routines stop the call with a panic.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/common/panic.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

// ---- ℚ ----------------------------------------------------------------------------------
struct QField {
  using Elem = BigRat;
  Elem zero() const { return BigRat(); }
  Elem one() const { return BigRat::raw(BigInt(1), BigInt(1)); }
  Elem from_i64(std::int64_t k) const { return BigRat::raw(BigInt::from_i64(k), BigInt(1)); }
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

// ---- F_p for a word prime p -----------------------------------------------------------
class PrimeField {
 public:
  using Elem = std::uint64_t;
  // p must be prime; a composite or a p below 2 stops the call.
  explicit PrimeField(std::uint64_t p);
  // For a p the caller has already proved prime (no test here).
  static PrimeField trusted(std::uint64_t p) { return PrimeField(p, Trusted{}); }
  std::uint64_t characteristic() const { return p_; }
  Elem zero() const { return 0; }
  Elem one() const { return 1; }
  Elem from_i64(std::int64_t k) const;
  bool is_zero(const Elem& a) const { return a == 0; }
  Elem add(Elem a, Elem b) const { return a >= p_ - b ? a - (p_ - b) : a + b; }
  Elem sub(Elem a, Elem b) const { return a >= b ? a - b : a + (p_ - b); }
  Elem mul(Elem a, Elem b) const {
    return static_cast<Elem>(static_cast<unsigned __int128>(a) * b % p_);
  }
  std::optional<Elem> inv(Elem a) const;
  // Frobenius is the identity on F_p.
  std::optional<Elem> pth_root(Elem a) const { return a; }

 private:
  struct Trusted {};
  PrimeField(std::uint64_t p, Trusted) : p_(p) {}
  std::uint64_t p_;
};

// A coefficient type C with static zero(), one(), is_zero(), add, neg, mul
// and recip (none for zero) as a field object: the fields of the towers whose
// elements carry their own arithmetic (ℚ(x) of the summation engines and the
// fields above it). Only the members a routine uses are instantiated.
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

// A dense polynomial over F with no helpers of its own (ℚ's is QPoly).
template <class F>
struct DensePoly : std::vector<typename F::Elem> {
  using field_type = F;
  using std::vector<typename F::Elem>::vector;
  DensePoly() = default;
  explicit DensePoly(std::vector<typename F::Elem> c) : std::vector<typename F::Elem>(std::move(c)) {}
};

namespace field_poly {

template <class P> struct field_of { using type = typename P::field_type; };
template <> struct field_of<QPoly> { using type = QField; };
template <> struct field_of<std::vector<BigRat>> { using type = QField; };

inline constexpr const char* kLeadingInvertible = "leading coefficient of a field element is invertible";
inline constexpr const char* kNonzeroLeadingInvertible =
    "nonzero leading coefficient of a field element is invertible";

struct NoStep {
  bool operator()() const { return true; }
};

// step(r) when the callback takes the remainder, step() otherwise.
template <class Step, class P>
bool step_on(Step& step, const P& r) {
  if constexpr (std::is_invocable_v<Step&, const P&>) return step(r);
  else return step();
}

template <class F> inline constexpr bool is_q = std::is_same_v<F, QField>;

// The routines over ℚ that run in FLINT (field_poly_q.cpp); trimmed inputs.
namespace q {
std::vector<BigRat> mul(const std::vector<BigRat>& a, const std::vector<BigRat>& b);
std::pair<std::vector<BigRat>, std::vector<BigRat>> div_rem(const std::vector<BigRat>& a,
                                                            const std::vector<BigRat>& b);
std::vector<BigRat> gcd(const std::vector<BigRat>& a, const std::vector<BigRat>& b);
// a and b both nonzero.
std::tuple<std::vector<BigRat>, std::vector<BigRat>, std::vector<BigRat>> xgcd(const std::vector<BigRat>& a,
                                                                              const std::vector<BigRat>& b);
BigRat resultant(const std::vector<BigRat>& a, const std::vector<BigRat>& b);
// FLINT's product beats the schoolbook sum of rational products past a few
// terms; below, the schoolbook one allocates less.
inline bool use_flint_mul(std::size_t la, std::size_t lb) { return std::min(la, lb) > 8; }
inline bool use_flint_div(std::size_t la, std::size_t lb) { return lb > 8 || la > 16; }
}  // namespace q

template <class P> P from_vec(std::vector<BigRat> v) {
  if constexpr (std::is_same_v<P, std::vector<BigRat>>) return v;
  else return P(std::move(v));
}

template <class P, class F = typename field_of<P>::type>
P trim(P p, const F& f = F{}) {
  while (!p.empty() && f.is_zero(p.back())) p.pop_back();
  return p;
}

// The index of the last nonzero coefficient; -1 for zero.
template <class P, class F = typename field_of<P>::type>
std::int64_t degree(const P& p, const F& f = F{}) {
  for (std::size_t i = p.size(); i-- > 0;)
    if (!f.is_zero(p[i])) return static_cast<std::int64_t>(i);
  return -1;
}

template <class P, class F = typename field_of<P>::type>
bool eq(const P& a, const P& b, const F& f = F{}) {
  return trim(P(a), f) == trim(P(b), f);
}

// acc += t, without an addition when either is zero: over ℚ(x) or a number
// field an addition is a normalisation, and most accumulators start at zero.
template <class F>
void add_to(typename F::Elem& acc, const typename F::Elem& t, const F& f) {
  if (f.is_zero(t)) return;
  acc = f.is_zero(acc) ? t : f.add(acc, t);
}
template <class F>
void sub_from(typename F::Elem& acc, const typename F::Elem& t, const F& f) {
  if (!f.is_zero(t)) acc = f.sub(acc, t);
}

// a with op(a_i, b_i) applied at each position of b.
template <class P, class F, class Op>
P combine(const P& a, const P& b, const F& f, Op op) {
  P r(a);
  if (r.size() < b.size()) r.resize(b.size(), f.zero());
  for (std::size_t i = 0; i < b.size(); ++i) op(r[i], b[i], f);
  return trim(std::move(r), f);
}

template <class P, class F = typename field_of<P>::type>
P add(const P& a, const P& b, const F& f = F{}) {
  return combine(a, b, f, add_to<F>);
}

template <class P, class F = typename field_of<P>::type>
P sub(const P& a, const P& b, const F& f = F{}) {
  return combine(a, b, f, sub_from<F>);
}

template <class P, class F = typename field_of<P>::type>
P neg(const P& a, const F& f = F{}) {
  return sub(P{}, a, f);
}

template <class P, class F = typename field_of<P>::type>
P mul(const P& a, const P& b, const F& f = F{}) {
  if (a.empty() || b.empty()) return P{};
  if constexpr (is_q<F>) {
    if (q::use_flint_mul(a.size(), b.size())) return from_vec<P>(q::mul(a, b));
  }
  P r(a.size() + b.size() - 1, f.zero());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (f.is_zero(a[i])) continue;
    for (std::size_t j = 0; j < b.size(); ++j)
      if (!f.is_zero(b[j])) add_to(r[i + j], f.mul(a[i], b[j]), f);
  }
  return trim(std::move(r), f);
}

// a·b with step() before each coefficient product a_i·b_j (step(a_i, b_j)
// when the callback takes them, to weigh the product); none when it answers
// false. For coefficient fields whose products are slow (ℚ(x)[y] and above),
// where a product of two polynomials of degree two can take a tenth of a
// second.
template <class P, class F = typename field_of<P>::type, class Step = NoStep>
std::optional<P> try_mul(const P& a, const P& b, const F& f = F{}, Step&& step = Step{}) {
  if (a.empty() || b.empty()) return P{};
  if constexpr (is_q<F>) {
    if (q::use_flint_mul(a.size(), b.size())) {
      if (!step()) return std::nullopt;
      return from_vec<P>(q::mul(a, b));
    }
  }
  P r(a.size() + b.size() - 1, f.zero());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (f.is_zero(a[i])) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (f.is_zero(b[j])) continue;
      if constexpr (std::is_invocable_v<Step&, const typename F::Elem&, const typename F::Elem&>) {
        if (!step(a[i], b[j])) return std::nullopt;
      } else if (!step()) {
        return std::nullopt;
      }
      add_to(r[i + j], f.mul(a[i], b[j]), f);
    }
  }
  return trim(std::move(r), f);
}

template <class P, class F = typename field_of<P>::type>
P scale(const P& p, const typename F::Elem& s, const F& f = F{}) {
  if (p.empty() || f.is_zero(s)) return P{};
  P r;
  r.reserve(p.size());
  for (const auto& c : p) r.push_back(f.is_zero(c) ? c : f.mul(c, s));
  return trim(std::move(r), f);
}

// p^n by repeated squaring; p^0 = 1, also for zero.
template <class P, class F = typename field_of<P>::type>
P pow(const P& p, std::uint32_t n, const F& f = F{}) {
  P r{f.one()}, b = trim(P(p), f);
  for (; n > 0; n >>= 1) {
    if (n & 1) r = mul(r, b, f);
    if (n > 1) b = mul(b, b, f);
  }
  return r;
}

// p over its leading coefficient; zero stays zero; none when that
// coefficient has no inverse.
template <class P, class F = typename field_of<P>::type>
std::optional<P> try_monic(const P& p, const F& f = F{}) {
  P t = trim(P(p), f);
  if (t.empty()) return t;
  const auto inv = f.inv(t.back());
  if (!inv) return std::nullopt;
  return scale(t, *inv, f);
}

template <class P, class F = typename field_of<P>::type>
P monic(const P& p, const F& f = F{}) {
  auto m = try_monic(p, f);
  if (!m) panic(kNonzeroLeadingInvertible);
  return std::move(*m);
}

// a = q·b + r with r zero or deg r < deg b.
template <class P, class F = typename field_of<P>::type, class Step = NoStep>
std::optional<std::pair<P, P>> try_div_rem(const P& a, const P& b, const F& f = F{}, Step&& step = Step{}) {
  const P bt = trim(P(b), f);
  if (bt.empty()) return std::nullopt;
  if constexpr (is_q<F>) {
    if (q::use_flint_div(a.size(), bt.size())) {
      if (!step_on(step, a)) return std::nullopt;
      auto [qq, rr] = q::div_rem(trim(P(a), f), bt);
      return std::pair<P, P>{from_vec<P>(std::move(qq)), from_vec<P>(std::move(rr))};
    }
  }
  const auto inv = f.inv(bt.back());
  if (!inv) return std::nullopt;
  P r = trim(P(a), f);
  if (r.empty() || r.size() < bt.size()) return std::pair<P, P>{P{}, std::move(r)};
  P q(r.size() - bt.size() + 1, f.zero());
  while (!r.empty() && r.size() >= bt.size()) {
    if (!step_on(step, r)) return std::nullopt;
    const std::size_t k = r.size() - bt.size();
    const auto t = f.mul(r.back(), *inv);
    q[k] = t;  // each quotient position is written once
    for (std::size_t j = 0; j + 1 < bt.size(); ++j)
      if (!f.is_zero(bt[j])) sub_from(r[k + j], f.mul(t, bt[j]), f);
    // The leading term cancels exactly: drop it without computing it.
    r.pop_back();
    r = trim(std::move(r), f);
  }
  return std::pair<P, P>{trim(std::move(q), f), std::move(r)};
}

// A zero b stops the call with "division by zero".
template <class P, class F = typename field_of<P>::type>
std::pair<P, P> div_rem(const P& a, const P& b, const F& f = F{}) {
  if (degree(b, f) < 0) panic(panic_text::kDivisionByZero);
  auto qr = try_div_rem(a, b, f);
  if (!qr) panic(kLeadingInvertible);
  return std::move(*qr);
}

template <class P, class F = typename field_of<P>::type>
P quo(const P& a, const P& b, const F& f = F{}) { return div_rem(a, b, f).first; }
template <class P, class F = typename field_of<P>::type>
P rem(const P& a, const P& b, const F& f = F{}) { return div_rem(a, b, f).second; }

// a / b when b is nonzero and divides a; none otherwise.
template <class P, class F = typename field_of<P>::type>
std::optional<P> exact_div(const P& a, const P& b, const F& f = F{}) {
  auto qr = try_div_rem(a, b, f);
  if (!qr || !qr->second.empty()) return std::nullopt;
  return std::move(qr->first);
}

// The monic gcd; gcd(0, 0) = 0.
template <class P, class F = typename field_of<P>::type, class Step = NoStep>
std::optional<P> try_gcd(const P& a, const P& b, const F& f = F{}, Step&& step = Step{}) {
  P r0 = trim(P(a), f), r1 = trim(P(b), f);
  if constexpr (is_q<F>) {
    if (!step()) return std::nullopt;
    return from_vec<P>(q::gcd(r0, r1));
  }
  while (!r1.empty()) {
    if (!step()) return std::nullopt;
    auto qr = try_div_rem(r0, r1, f, step);
    if (!qr) return std::nullopt;
    r0 = std::exchange(r1, std::move(qr->second));
  }
  return try_monic(r0, f);
}

template <class P, class F = typename field_of<P>::type>
P gcd(const P& a, const P& b, const F& f = F{}) {
  auto g = try_gcd(a, b, f);
  if (!g) panic(kNonzeroLeadingInvertible);
  return std::move(*g);
}

// (g, a/g, b/g) with g the monic gcd; (0, 0, 0) for two zeros.
template <class P, class F = typename field_of<P>::type>
std::tuple<P, P, P> gcd_cofactors(const P& a, const P& b, const F& f = F{}) {
  P g = gcd(a, b, f);
  if (g.empty()) return {P{}, P{}, P{}};
  P ca = quo(a, g, f), cb = quo(b, g, f);
  return {std::move(g), std::move(ca), std::move(cb)};
}

// (g, s, t) with s·a + t·b = g, g monic, deg s < deg b − deg g and
// deg t < deg a − deg g; (0, 1, 0) for two zeros.
template <class P, class F = typename field_of<P>::type, class Step = NoStep>
std::optional<std::tuple<P, P, P>> try_xgcd(const P& a, const P& b, const F& f = F{}, Step&& step = Step{}) {
  P r0 = trim(P(a), f), r1 = trim(P(b), f);
  if constexpr (is_q<F>) {
    if (!r0.empty() && !r1.empty()) {
      if (!step()) return std::nullopt;
      auto [g, s, t] = q::xgcd(r0, r1);
      return std::tuple<P, P, P>{from_vec<P>(std::move(g)), from_vec<P>(std::move(s)), from_vec<P>(std::move(t))};
    }
  }
  P s0{f.one()}, s1{}, t0{}, t1{f.one()};
  while (!r1.empty()) {
    auto qr = try_div_rem(r0, r1, f, step);
    if (!qr) return std::nullopt;
    P s2 = sub(s0, mul(qr->first, s1, f), f);
    P t2 = sub(t0, mul(qr->first, t1, f), f);
    r0 = std::exchange(r1, std::move(qr->second));
    s0 = std::exchange(s1, std::move(s2));
    t0 = std::exchange(t1, std::move(t2));
  }
  if (r0.empty()) return std::tuple<P, P, P>{P{}, trim(std::move(s0), f), trim(std::move(t0), f)};
  const auto inv = f.inv(r0.back());
  if (!inv) return std::nullopt;
  return std::tuple<P, P, P>{scale(r0, *inv, f), scale(s0, *inv, f), scale(t0, *inv, f)};
}

template <class P, class F = typename field_of<P>::type>
std::tuple<P, P, P> xgcd(const P& a, const P& b, const F& f = F{}) {
  auto e = try_xgcd(a, b, f);
  if (!e) panic(kNonzeroLeadingInvertible);
  return std::move(*e);
}

// The inverse of a modulo m (degree below m's) when gcd(a, m) = 1.
template <class P, class F = typename field_of<P>::type>
std::optional<P> inv_mod(const P& a, const P& m, const F& f = F{}) {
  auto [g, s, t] = xgcd(a, m, f);
  if (g.size() != 1) return std::nullopt;
  return div_rem(s, m, f).second;
}

// p(x0), by Horner's rule.
template <class P, class F = typename field_of<P>::type>
typename F::Elem eval(const P& p, const typename F::Elem& x0, const F& f = F{}) {
  typename F::Elem acc = f.zero();
  for (std::size_t i = p.size(); i-- > 0;) acc = f.add(f.mul(acc, x0), p[i]);
  return acc;
}

template <class P, class F = typename field_of<P>::type>
P derivative(const P& p, const F& f = F{}) {
  P r;
  for (std::size_t i = 1; i < p.size(); ++i) r.push_back(f.mul(f.from_i64(static_cast<std::int64_t>(i)), p[i]));
  return trim(std::move(r), f);
}

// res(a, b) = lc(a)^deg b · Π b(α) over the roots α of a; zero when either
// is zero. Euclid's rule: res(a, b) = (−1)^(deg a·deg b)·lc(b)^(deg a − deg r)·res(b, r)
// for r = a mod b.
template <class P, class F = typename field_of<P>::type, class Step = NoStep>
std::optional<typename F::Elem> try_resultant(const P& a, const P& b, const F& f = F{}, Step&& step = Step{}) {
  using E = typename F::Elem;
  P x = trim(P(a), f), y = trim(P(b), f);
  if (x.empty() || y.empty()) return f.zero();
  if constexpr (is_q<F>) {
    if (!step()) return std::nullopt;
    return q::resultant(x, y);
  }
  auto power = [&](E base, std::size_t e) {
    E r = f.one();
    for (; e > 0; e >>= 1) {
      if (e & 1) r = f.mul(r, base);
      if (e > 1) base = f.mul(base, base);
    }
    return r;
  };
  E acc = f.one();
  while (true) {
    const std::size_t m = x.size() - 1, n = y.size() - 1;
    if (n == 0) return f.mul(acc, power(y[0], m));
    if (m == 0) return f.mul(acc, power(x[0], n));
    auto qr = try_div_rem(x, y, f, step);
    if (!qr) return std::nullopt;
    if (qr->second.empty()) return f.zero();
    const std::size_t dr = qr->second.size() - 1;
    acc = f.mul(acc, power(y.back(), m - dr));
    if ((m & 1) && (n & 1)) acc = f.sub(f.zero(), acc);
    x = std::exchange(y, std::move(qr->second));
  }
}

template <class P, class F = typename field_of<P>::type>
typename F::Elem resultant(const P& a, const P& b, const F& f = F{}) {
  auto r = try_resultant(a, b, f);
  if (!r) panic(kNonzeroLeadingInvertible);
  return std::move(*r);
}

// The monic product of the distinct irreducible factors of p; zero for
// zero. In characteristic p > 0 the factors whose multiplicity p divides are
// found through p-th roots; none when the field lacks a root it needs (an
// imperfect field such as F_p(t)).
template <class P, class F = typename field_of<P>::type>
std::optional<P> squarefree_part(const P& p, const F& f = F{}) {
  P t = trim(P(p), f);
  if (t.size() <= 1) return try_monic(t, f);
  const P dp = derivative(t, f);
  if constexpr (requires { f.characteristic(); }) {
    const std::uint64_t c = f.characteristic();
    if (dp.empty()) {
      // t = u(x^c) = (u's coefficients' c-th roots)(x)^c.
      P root;
      for (std::size_t i = 0; i < t.size(); i += c) {
        auto r = f.pth_root(t[i]);
        if (!r) return std::nullopt;
        root.push_back(std::move(*r));
      }
      return squarefree_part(root, f);
    }
    const P u = gcd(t, dp, f);
    const P w = quo(t, u, f);  // the factors of multiplicity prime to c
    P rest = u;
    for (P g = gcd(rest, w, f); g.size() > 1; g = gcd(rest, w, f)) rest = quo(rest, g, f);
    if (rest.size() <= 1) return monic(w, f);
    auto more = squarefree_part(rest, f);  // rest is a c-th power
    if (!more) return std::nullopt;
    return monic(mul(w, *more, f), f);
  } else {
    return monic(quo(t, gcd(t, dp, f), f), f);
  }
}

}  // namespace field_poly
}  // namespace vantorel
