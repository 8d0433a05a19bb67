// The RatUniPoly operations of the tower (integer images, the guarded gcd,
// clearing denominators) and UniRatFn over the fraction-field template.
#include "core/holonomic/qfield/unirat.hpp"
#include "core/flint/poly.hpp"

#include <utility>

namespace vantorel {
namespace {

BigRat rat(long v) { return BigRat(BigInt(v), BigInt(1)); }
const BigRat& rat_one() {
  static const BigRat one = rat(1);
  return one;
}

RatUniPoly one_poly() { return RatUniPoly::constant(rat_one()); }

}  // namespace

// ---- RatUniPoly operations of the tower ---------------------------------------

namespace qfield {

// The top coefficient enters first: 1 + 2x + 3x² at t = 2 runs 3, then 3·2 + 2 = 8, then 8·2 + 1 =
// 17. The index is unsigned, so it is tested before it is decremented.
BigRat eval(const RatUniPoly& p, const BigRat& t) {
  BigRat acc;
  for (std::size_t i = p.size(); i-- > 0;) acc = acc * t + p[i];
  return acc;
}

// Each c = n/d becomes (m/d)·n. With m = 4, 1/2 + (3/4)x gives (4/2)·1 = 2 and (4/4)·3 = 3, so 2 +
// 3x.
ZxPoly scaled_to_zx(const RatUniPoly& p, const BigInt& m) {
  // Straight into FLINT's coefficients: no integer temporaries on the way.
  ZxPoly r;
  const auto n = static_cast<slong>(p.size());
  fmpz_poly_fit_length(r.f.get(), n);
  const bool unit = mpz_cmp_ui(m.get(), 1) == 0;
  BigInt t;
  for (slong i = 0; i < n; ++i) {
    const BigRat& c = p[static_cast<std::size_t>(i)];
    if (unit && c.den_is_one()) {
      fmpz_set_mpz(r.f.get()->coeffs + i, mpq_numref(c.get()));
      continue;
    }
    // divexact is right only for exact quotients, hence the demand that m be a multiple of each
    // denominator.
    mpz_divexact(t.get(), m.get(), mpq_denref(c.get()));
    mpz_mul(t.get(), t.get(), mpq_numref(c.get()));
    fmpz_set_mpz(r.f.get()->coeffs + i, t.get());
  }
  // The loop wrote past the recorded length, into room made by fit_length. The length must be set
  // before normalise can strip zero top coefficients.
  _fmpz_poly_set_length(r.f.get(), n);
  _fmpz_poly_normalise(r.f.get());
  return r;
}

ZxPoly to_zx(const RatUniPoly& p) {
  BigInt l(1);
  for (const BigRat& c : p)
    if (!c.den_is_one()) mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
  return scaled_to_zx(p, l);
}

// Canonicalising reduces each coefficient on its own: 2 + 4x over 4 becomes 1/2 + x. Over 1 the
// fresh denominators already fit, so that work is skipped.
RatUniPoly from_zx(const ZxPoly& p, const BigInt& den) {
  RatUniPoly r;
  r.resize(static_cast<std::size_t>(p.length()));
  const bool unit = mpz_cmp_ui(den.get(), 1) == 0;
  for (slong i = 0; i < p.length(); ++i) {
    mpq_ptr c = r[static_cast<std::size_t>(i)].get();
    fmpz_get_mpz(mpq_numref(c), p.f.get()->coeffs + i);
    if (unit) continue;
    mpz_set(mpq_denref(c), den.get());
    mpq_canonicalize(c);
  }
  return r;
}

RatUniPoly make_monic(const RatUniPoly& p) {
  RatUniPoly t = RatUniPoly::trim(p);
  if (t.is_zero() || t.back() == rat_one()) return t;
  const BigRat inv = rat_one() / t.back();
  return RatUniPoly::scale(t, inv);
}

namespace {
// g over its leading coefficient, read straight from the integers.
RatUniPoly monic_from_zx(const ZxPoly& g) {
  if (g.is_zero()) return {};
  BigInt lead = g.leading();
  if (lead.sign() > 0) return from_zx(g, lead);
  mpz_neg(lead.get(), lead.get());
  return from_zx(ZxPoly::scale(g, BigInt(-1)), lead);
}
}  // namespace

// Clearing denominators multiplies each operand by a non-zero rational, a unit in Q[x], so the
// integer gcd differs from the wanted one by a constant that monic_from_zx divides out. A non-zero
// constant operand gives 1 without reaching the integer gcd, and two zeros give zero.
RatUniPoly gcd_prs(const RatUniPoly& a0, const RatUniPoly& b0) {
  // Canonical operands are trimmed already: copy only when they are not.
  const auto trimmed = [](const RatUniPoly& p, std::optional<RatUniPoly>& keep) -> const RatUniPoly& {
    if (p.is_zero() || p.back().sign() != 0) return p;
    return *(keep = RatUniPoly::trim(p));
  };
  // These own the trimmed copies that a and b may refer to, so they must outlive both references.
  std::optional<RatUniPoly> ka, kb;
  const RatUniPoly& a = trimmed(a0, ka);
  const RatUniPoly& b = trimmed(b0, kb);
  if (a.is_zero()) return make_monic(b);
  if (b.is_zero()) return make_monic(a);
  if (a.degree() == 0 || b.degree() == 0) return one_poly();
  return monic_from_zx(ZxPoly::gcd(to_zx(a), to_zx(b)));
}

std::pair<RatUniPoly, RatUniPoly> cancel_common(const RatUniPoly& p, const RatUniPoly& q) {
  return frac_form::Henrici<PrsGcd>{}.cancel(p, q, QField{});
}

// The common denominator grows as l·(den/gcd(l, den)): from l = x, a denominator x(x + 1) has gcd
// x and adds just x + 1. Multiplying the whole list by one polynomial keeps the ratios between the
// coefficients, so the recurrence keeps its solutions.
std::vector<RatUniPoly> clear_denominators(const std::vector<UniRatFn>& a) {
  RatUniPoly l = one_poly();
  for (const UniRatFn& f : a) {
    if (f.den.is_zero()) continue;
    const RatUniPoly g = RatUniPoly::gcd(l, f.den);
    l = RatUniPoly::mul(l, RatUniPoly::divrem(f.den, g).first);
  }
  std::vector<RatUniPoly> out;
  out.reserve(a.size());
  for (const UniRatFn& f : a)
    out.push_back(RatUniPoly::trim(RatUniPoly::mul(f.num, RatUniPoly::divrem(l, f.den).first)));
  primitive_rows(out);
  return out;
}

// One factor serves the whole list, so ratios between rows survive. For rows {2/3, 4} and {−2}, m
// = 3 gives {2, 12} and {−6}, g = 2 gives {1, 6} and {−3}, and the negative last row flips both to
// {−1, −6} and {3}.
void primitive_rows(std::vector<RatUniPoly>& p) {
  BigInt m(1);
  for (const RatUniPoly& row : p)
    for (const BigRat& c : row)
      if (!c.den_is_one()) mpz_lcm(m.get(), m.get(), mpq_denref(c.get()));
  const BigRat mr(m, BigInt(1));
  // Zero is the neutral start for a gcd. It stays zero when all coefficients are zero, and the
  // test below then avoids inverting it.
  BigInt g(0);
  for (RatUniPoly& row : p) {
    for (BigRat& c : row) {
      c = c * mr;
      mpz_gcd(g.get(), g.get(), mpq_numref(c.get()));
    }
  }
  if (!g.is_zero() && g != BigInt(1)) {
    const BigRat inv(BigInt(1), g);
    for (RatUniPoly& row : p)
      for (BigRat& c : row) c = c * inv;
  }
  for (std::size_t i = p.size(); i-- > 0;) {
    // Rows may carry trailing zeros, so the sign is read from a trimmed copy.
    const RatUniPoly t = RatUniPoly::trim(p[i]);
    if (t.is_zero()) continue;
    if (t.back().sign() < 0)
      for (RatUniPoly& row : p)
        for (BigRat& c : row) c = -c;
    break;
  }
}

}  // namespace qfield

// ---- UniRatFn: the field's operations, and the engines' helpers ------------------

namespace {
const UniRatField kField{};
}  // namespace

UniRatFn UniRatFn::one() { return UniRatFn{one_poly(), one_poly()}; }
UniRatFn UniRatFn::zero() { return kField.zero(); }
UniRatFn UniRatFn::from_rational(const BigRat& c) { return UniRatFn{RatUniPoly::constant(c), one_poly()}; }
UniRatFn UniRatFn::from_poly(RatUniPoly p) { return UniRatFn{std::move(p), one_poly()}; }
// Unlike from_poly, this passes through the field's normal form, so a p with trailing zeros can be
// given here.
UniRatFn UniRatFn::from_poly_reduced(RatUniPoly p) { return reduce(std::move(p), one_poly()); }

// Compares the stored form, so an unreduced quotient such as x/x is not recognised as one.
bool UniRatFn::is_one() const {
  return num.size() == 1 && den.size() == 1 && num[0] == rat_one() && den[0] == rat_one();
}

UniRatFn UniRatFn::new_monic(RatUniPoly num, RatUniPoly den) {
  return frac_form::Henrici<qfield::PrsGcd>{}.coprime<UniRatFn>(std::move(num), std::move(den), QField{});
}
UniRatFn UniRatFn::reduce(RatUniPoly num, RatUniPoly den) { return kField.make(std::move(num), std::move(den)); }
UniRatFn UniRatFn::add(const UniRatFn& a, const UniRatFn& b) { return kField.add(a, b); }
UniRatFn UniRatFn::neg(const UniRatFn& a) { return kField.neg(a); }
UniRatFn UniRatFn::sub(const UniRatFn& a, const UniRatFn& b) { return kField.sub(a, b); }
UniRatFn UniRatFn::mul(const UniRatFn& a, const UniRatFn& b) { return kField.mul(a, b); }

std::optional<UniRatFn> UniRatFn::div(const UniRatFn& a, const UniRatFn& b) {
  auto r = kField.inv(b);
  if (!r) return std::nullopt;
  return kField.mul(a, *r);
}

std::optional<UniRatFn> UniRatFn::recip(const UniRatFn& a) { return kField.inv(a); }

std::optional<UniRatFn> UniRatFn::int_pow(const UniRatFn& f, std::int64_t e) {
  // Tested before the zero base, so 0^0 is one.
  if (e == 0) return one();
  // The bound also keeps the negation of e below from overflowing, and with zero excluded the
  // inverse taken next has a value.
  if (f.is_zero() || e > qzeil::kMaxShiftPower || e < -qzeil::kMaxShiftPower) return std::nullopt;
  const UniRatFn base = e < 0 ? *kField.inv(f) : f;
  const std::int64_t n = e < 0 ? -e : e;
  UniRatFn r = one();
  for (std::int64_t i = 0; i < n; ++i) r = mul(r, base);
  return r;
}

// Both parts are composed with x + s and the pair is normalised again. A shift by zero returns f
// as stored, with no normalising.
UniRatFn UniRatFn::shift(const UniRatFn& f, std::int64_t s) {
  if (s == 0) return f;
  const BigRat by(BigInt::from_i64(s), BigInt(1));
  return reduce(RatUniPoly::compose_affine(f.num, rat_one(), by), RatUniPoly::compose_affine(f.den, rat_one(), by));
}

// A common factor left in f shows up as a pole: (x² − 1)/(x − 1) stored unreduced gives no value
// at t = 1, while its reduced form x + 1 gives 2.
std::optional<BigRat> UniRatFn::eval(const UniRatFn& f, const BigRat& t) {
  const BigRat d = qfield::eval(f.den, t);
  if (d.sign() == 0) return std::nullopt;
  return qfield::eval(f.num, t) / d;
}

}  // namespace vantorel
