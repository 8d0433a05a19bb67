// Polynomials in x over Q(q)(y) and the field Q(q)(y)(x). Euclid's
// algorithm over Q(q)(y) swells its coefficients, so every elimination step
// of a division first checks the budget, the lower levels' stop record and
// the size of the running remainder.
#include "core/holonomic/qzeil/field.hpp"


namespace vantorel {
namespace qzeil {

std::optional<FieldStop>& field_trip_slot() {
  thread_local std::optional<FieldStop> slot;
  return slot;
}

std::optional<FieldStop> take_field_stop() {
  auto out = std::move(field_trip_slot());
  field_trip_slot().reset();
  return out;
}

}  // namespace qzeil

namespace {

using Poly = BiRatFnPoly;

BiRatFn inverse(const BiRatFn& c) { return BiRatFn::reduce(c.den, c.num); }

// −p coefficient by coefficient (a sum with zero would reduce each one).
Poly dense_neg(const Poly& p) {
  Poly r;
  r.reserve(p.size());
  for (const BiRatFn& x : p) r.push_back(BiRatFn::neg(x));
  return r;
}

// p(q0) for p over Q(q) evaluated at y0; none at a pole.
std::optional<BigRat> value_at(const UniRatFnPoly& p, const BigRat& q0, const BigRat& y0) {
  BigRat acc;
  for (std::size_t i = p.size(); i-- > 0;) {
    auto c = UniRatFn::eval(p[i], q0);
    if (!c) return std::nullopt;
    acc = acc * y0 + *c;
  }
  return acc;
}

// The image of p in Q[x] at one point (q0, y0), when every coefficient is
// defined there and the leading one does not vanish.
std::optional<RatUniPoly> image(const Poly& p, const BigRat& q0, const BigRat& y0) {
  RatUniPoly out;
  for (std::int64_t i = 0; i <= p.degree(); ++i) {
    const BiRatFn& c = p[static_cast<std::size_t>(i)];
    auto d = value_at(c.den, q0, y0);
    if (!d || d->sign() == 0) return std::nullopt;
    auto n = value_at(c.num, q0, y0);
    if (!n) return std::nullopt;
    out.push_back(*n / *d);
  }
  if (out.empty() || out.back().sign() == 0) return std::nullopt;
  return out;
}

// True when a and b are proved coprime by their images at one point: over
// Z[q, y] a common factor's leading coefficient divides a's, which does not
// vanish there, so the factor keeps its degree in both images.
bool coprime_by_image(const Poly& a, const Poly& b) {
  const BigRat q0(BigInt(5), BigInt(3)), y0(BigInt(7), BigInt(11));
  auto ia = image(a, q0, y0), ib = image(b, q0, y0);
  return ia && ib && RatUniPoly::gcd(*ia, *ib).degree() == 0;
}

}  // namespace

Poly Poly::one() { return Poly{BiRatFn::one()}; }
Poly Poly::constant(BiRatFn c) { return c.is_zero() ? Poly{} : Poly{std::move(c)}; }
Poly Poly::monomial(std::size_t i) {
  Poly p(i + 1, BiRatFn::zero());
  p[i] = BiRatFn::one();
  return p;
}

Poly Poly::trim(Poly p) { return field_poly::trim(std::move(p)); }

bool Poly::is_zero() const { return degree() < 0; }

std::int64_t Poly::degree() const { return field_poly::degree(*this); }

BiRatFn Poly::leading_coeff(const Poly& p) {
  const std::int64_t d = p.degree();
  return d < 0 ? BiRatFn::zero() : p[static_cast<std::size_t>(d)];
}

BiRatFn Poly::coeff(const Poly& p, std::size_t i) { return i < p.size() ? p[i] : BiRatFn::zero(); }

Poly Poly::add(const Poly& a, const Poly& b) { return field_poly::add(a, b); }

Poly Poly::sub(const Poly& a, const Poly& b) { return add(a, dense_neg(b)); }

Poly Poly::mul(const Poly& a, const Poly& b) { return field_poly::mul(a, b); }

Poly Poly::scale(const Poly& p, const BiRatFn& s) { return field_poly::scale(p, s); }

Poly Poly::monic(const Poly& p) {
  const BiRatFn lc = leading_coeff(p);
  return lc.is_zero() ? p : scale(p, inverse(lc));
}

std::optional<std::pair<Poly, Poly>> Poly::divrem(const Poly& a, const Poly& b) {
  // A failed budget check parks its stop and ends the division.
  bool stopped = false;
  const auto budget_ok = [&] {
    if (stopped) return false;
    if (auto st = budget::check(); !st) {
      qzeil::field_trip_slot() = qzeil::field_stop::Budget{st.error()};
      stopped = true;
    }
    return !stopped;
  };
  // r −= t·x^e·b one coefficient at a time, each product a budget check
  // apart: a single coefficient of a swollen remainder can take a second.
  struct Field : CoeffField<BiRatFn> {
    decltype(budget_ok)* ok;
    bool* stopped;
    BiRatFn mul(const BiRatFn& x, const BiRatFn& y) const { return (*ok)() ? BiRatFn::mul(x, y) : BiRatFn::zero(); }
    // A coefficient past the ceiling ends the division at once: each later
    // operation on it would take half a second.
    BiRatFn sub(const BiRatFn& x, const BiRatFn& y) const {
      if (*stopped) return x;
      BiRatFn d = BiRatFn::add(x, BiRatFn::neg(y));
      if (const std::uint64_t size = qzeil::term_count(d); size > qzeil::kMaxFieldElementTerms) {
        qzeil::field_trip_slot() = qzeil::field_stop::Size{size};
        *stopped = true;
      }
      return d;
    }
  } field{{}, &budget_ok, &stopped};
  // Before every quotient term: the budget, the lower levels' stop record
  // and the size of the running remainder.
  const auto step = [&](const std::vector<BiRatFn>& r) {
    if (!budget_ok()) return false;
    std::uint64_t size = 0;
    for (const BiRatFn& c : r) size = std::max(size, qzeil::term_count(c));
    if (qfield::trip_slot() || size > qzeil::kMaxFieldElementTerms) {
      qzeil::field_trip_slot() = qzeil::field_stop::Size{size};
      return false;
    }
    return true;
  };
  auto qr = field_poly::try_div_rem(a, b, field, step);
  if (!qr || stopped) return std::nullopt;
  return std::pair{Poly{std::move(qr->first)}, Poly{std::move(qr->second)}};
}

std::optional<Poly> Poly::div_exact(const Poly& a, const Poly& b) {
  auto qr = divrem(a, b);
  if (!qr || !qr->second.is_zero()) return std::nullopt;
  return std::move(qr->first);
}

Poly Poly::gcd(const Poly& a0, const Poly& b0) {
  Poly a = trim(a0), b = trim(b0);
  if (a.is_zero() && b.is_zero()) return {};
  if (a.degree() >= 1 && b.degree() >= 1 && coprime_by_image(a, b)) return one();
  while (!b.is_zero()) {
    auto qr = divrem(a, b);
    if (!qr) return one();
    a = std::move(b);
    b = std::move(qr->second);
  }
  return monic(a);
}

Poly Poly::lcm(const Poly& a, const Poly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  Poly prod = mul(a, b);
  if (auto q = div_exact(prod, gcd(a, b))) return std::move(*q);
  return prod;
}

bool Poly::equals(const Poly& a, const Poly& b) { return sub(a, b).is_zero(); }

Poly Poly::q_shift_n(const Poly& p, std::int64_t a) {
  Poly r;
  for (const BiRatFn& x : p) r.push_back(qzeil::q_shift_n(x, a));
  return trim(std::move(r));
}

Poly Poly::q_shift_k(const Poly& p, std::int64_t a) {
  if (a == 0) return p;
  Poly r;
  for (std::size_t i = 0; i < p.size(); ++i)
    r.push_back(p[i].is_zero() ? p[i]
                               : BiRatFn::mul(p[i], BiRatFn::from_uni(qzeil::var_pow(a * static_cast<std::int64_t>(i)))));
  return trim(std::move(r));
}

std::optional<UniRatFn> Poly::eval_at(const Poly& p, std::int64_t a, std::int64_t b) {
  UniRatFn s = UniRatFn::zero();
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].is_zero()) continue;
    auto v = qzeil::eval_at(p[i], a);
    if (!v) return std::nullopt;
    s = UniRatFn::add(s, UniRatFn::mul(*v, qzeil::var_pow(b * static_cast<std::int64_t>(i))));
  }
  return s;
}

// ---- TriRatFn ----

TriRatFn TriRatFn::zero() { return TriRatFn{{}, Poly::one()}; }
TriRatFn TriRatFn::one() { return TriRatFn{Poly::one(), Poly::one()}; }

TriRatFn TriRatFn::normalize(Poly n, Poly d) { return TriRatField{}.make(std::move(n), std::move(d)); }

TriRatFn TriRatFn::from_poly(Poly p) { return normalize(std::move(p), Poly::one()); }
TriRatFn TriRatFn::from_birat(BiRatFn c) { return from_poly(Poly::constant(std::move(c))); }
TriRatFn TriRatFn::from_uni(UniRatFn c) { return from_birat(BiRatFn::from_uni(std::move(c))); }

TriRatFn TriRatFn::monomial(std::int64_t a, std::int64_t b, std::int64_t c) {
  const BiRatFn k = BiRatFn::mul(BiRatFn::from_uni(qzeil::var_pow(c)), qzeil::birat_var_pow(a));
  TriRatFn t = from_birat(k);
  if (b == 0) return t;
  const Poly xb = Poly::monomial(static_cast<std::size_t>(b < 0 ? -b : b));
  return b > 0 ? normalize(Poly::mul(t.num, xb), t.den) : normalize(t.num, Poly::mul(t.den, xb));
}

TriRatFn TriRatFn::add(const TriRatFn& s, const TriRatFn& t) { return TriRatField{}.add(s, t); }

TriRatFn TriRatFn::sub(const TriRatFn& s, const TriRatFn& t) { return TriRatField{}.sub(s, t); }

TriRatFn TriRatFn::mul(const TriRatFn& s, const TriRatFn& t) { return TriRatField{}.mul(s, t); }

std::optional<TriRatFn> TriRatFn::inv(const TriRatFn& t) { return TriRatField{}.inv(t); }

std::optional<TriRatFn> TriRatFn::div(const TriRatFn& s, const TriRatFn& t) {
  auto i = inv(t);
  if (!i) return std::nullopt;
  return mul(s, *i);
}

std::optional<TriRatFn> TriRatFn::pow(const TriRatFn& t0, std::int32_t n) {
  if (n == 0) return one();
  TriRatFn t = t0;
  std::int64_t m = n;
  if (m < 0) {
    auto i = inv(t);
    if (!i) return std::nullopt;
    t = std::move(*i);
    m = -m;
  }
  TriRatFn r = one();
  // After a parked stop the gcds answer 1 and every product grows
  // unreduced: the caller takes the stop, so the power is not finished.
  for (std::int64_t i = 0; i < m && !qzeil::field_trip_slot() && !qfield::trip_slot(); ++i) r = mul(r, t);
  return r;
}

TriRatFn TriRatFn::q_shift_k(const TriRatFn& t, std::int64_t a) {
  return normalize(Poly::q_shift_k(t.num, a), Poly::q_shift_k(t.den, a));
}

std::optional<UniRatFn> TriRatFn::eval_at(const TriRatFn& t, std::int64_t a, std::int64_t b) {
  auto d = Poly::eval_at(t.den, a, b);
  if (!d || d->is_zero()) return std::nullopt;
  auto n = Poly::eval_at(t.num, a, b);
  if (!n) return std::nullopt;
  return UniRatFn::div(*n, *d);
}

}  // namespace vantorel
