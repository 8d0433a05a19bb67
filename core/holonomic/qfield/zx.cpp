// ZxPoly: FLINT's fmpz_poly underneath, and the guarded subresultant gcd.

#include <utility>

#include "core/common/panic.hpp"
#include "core/holonomic/qfield/guard.hpp"
#include "core/holonomic/qfield/zx.hpp"

namespace vantorel {
namespace {

// The pointer leads into a's own storage and changes with it, so callers copy the value before
// they alter that polynomial. A zero polynomial has no such coefficient and must be ruled out
// first.
const fmpz* lead(const ZxPoly& a) { return fmpz_poly_lead(a.f.get()); }

// r·x^k with every coefficient of b times t subtracted: r[k + j] −= t·b[j].
void submul_shifted(FmpzPoly& r, const fmpz* t, const FmpzPoly& b, slong k) {
  _fmpz_vec_scalar_submul_fmpz(r.get()->coeffs + k, b.get()->coeffs, b.length(), t);
  _fmpz_poly_normalise(r.get());
}

// The pseudo-remainder ℓ^(δ+1)·a mod b with a probe per reduction step;
// none when the guard tripped.
std::optional<ZxPoly> pseudo_remainder(const ZxPoly& a, const ZxPoly& b, std::int64_t delta) {
  ZxPoly r = a;
  const flint::Fmpz l = [&] { flint::Fmpz v; fmpz_set(v.get(), lead(b)); return v; }();
  std::int64_t remaining = delta + 1;
  flint::Fmpz t;
  while (!r.is_zero() && r.degree() >= b.degree()) {
    if (qfield::probe(r.size())) return std::nullopt;
    // Saved before r is scaled, because the subtraction needs the old leading coefficient for the
    // top terms to cancel.
    fmpz_set(t.get(), lead(r));
    const slong k = r.degree() - b.degree();
    fmpz_poly_scalar_mul_fmpz(r.f.get(), r.f.get(), l.get());
    submul_shifted(r.f, t.get(), b.f, k);
    --remaining;
  }
  // A step that lowers the degree by more than one leaves factors of ℓ unused. They are made up
  // here so the multiplier is exactly ℓ^(δ+1), which the exact division in guarded_gcd counts on.
  // With x² + 1 and 2x one step gives 2, and the missing factor makes it 4.
  for (; remaining > 0; --remaining) fmpz_poly_scalar_mul_fmpz(r.f.get(), r.f.get(), l.get());
  return r;
}

ZxPoly abs_normalised(const ZxPoly& a) {
  if (a.is_zero() || fmpz_sgn(lead(a)) > 0) return a;
  ZxPoly r;
  fmpz_poly_neg(r.f.get(), a.f.get());
  return r;
}

flint::Fmpz content(const ZxPoly& a) {
  flint::Fmpz c;
  _fmpz_vec_content(c.get(), a.f.get()->coeffs, a.length());
  return c;
}

// The subresultant sequence with every probe; the path of an armed guard.
ZxPoly guarded_gcd(const ZxPoly& A, const ZxPoly& B) {
  const ZxPoly one = ZxPoly::constant(BigInt(1));
  if (qfield::entry_probe()) return one;
  ZxPoly a = A, b = B;
  if (a.is_zero()) return abs_normalised(b);
  if (b.is_zero()) return abs_normalised(a);
  // Keeps the first degree gap non-negative, as the unsigned exponents below require.
  if (a.degree() < b.degree()) std::swap(a, b);
  const flint::Fmpz ca = content(a), cb = content(b);
  flint::Fmpz d;
  fmpz_gcd(d.get(), ca.get(), cb.get());
  fmpz_poly_scalar_divexact_fmpz(a.f.get(), a.f.get(), ca.get());
  fmpz_poly_scalar_divexact_fmpz(b.f.get(), b.f.get(), cb.get());
  const ZxPoly dpoly = ZxPoly::constant(flint::integer_from_fmpz(d));
  // A primitive constant is ±1, so the contents' gcd is all that can be shared.
  if (b.degree() == 0) return dpoly;
  flint::Fmpz g(1), h(1), gh, hd;
  while (true) {
    if (qfield::probe(qfield::saturating_add(a.size(), b.size()))) return one;
    const std::int64_t delta = a.degree() - b.degree();
    std::optional<ZxPoly> r = pseudo_remainder(a, b, delta);
    if (!r) return one;
    if (r->is_zero()) return ZxPoly::scale(ZxPoly::primitive_part(b), flint::integer_from_fmpz(d));
    // A non-zero constant remainder means the primitive parts are coprime.
    if (r->degree() == 0) return dpoly;
    a = std::move(b);
    // The remainder is divided by g·h^δ to hold down coefficient growth; in the first round that
    // is 1. Should the division not be exact, the primitive part stands in, which differs by a
    // constant factor that the final primitive part removes.
    fmpz_pow_ui(gh.get(), h.get(), static_cast<ulong>(delta));
    fmpz_mul(gh.get(), gh.get(), g.get());
    auto q = ZxPoly::exact_div_scalar(*r, flint::integer_from_fmpz(gh));
    b = q ? std::move(*q) : ZxPoly::primitive_part(*r);
    fmpz_set(g.get(), lead(a));
    // Updates h to g^δ / h^(δ−1), which for δ = 1 is simply g. For δ = 0 it stays as it is, and
    // the test keeps δ − 1 from wrapping as an unsigned exponent.
    if (delta != 0) {
      fmpz_pow_ui(gh.get(), g.get(), static_cast<ulong>(delta));
      fmpz_pow_ui(hd.get(), h.get(), static_cast<ulong>(delta - 1));
      if (!fmpz_is_zero(hd.get()) && fmpz_divisible(gh.get(), hd.get()))
        fmpz_divexact(h.get(), gh.get(), hd.get());
      else
        fmpz_set(h.get(), gh.get());
    }
  }
}

}  // namespace

ZxPoly ZxPoly::from_integers(std::span<const BigInt> coefficients) {
  return ZxPoly{FmpzPoly::from_integers(coefficients)};
}

ZxPoly ZxPoly::constant(const BigInt& c) {
  ZxPoly r;
  fmpz_poly_set_mpz(r.f.get(), c.get());
  return r;
}

std::vector<BigInt> ZxPoly::integers() const {
  std::vector<BigInt> out;
  out.reserve(static_cast<std::size_t>(length()));
  for (slong i = 0; i < length(); ++i) out.push_back(flint::integer_from_fmpz(f.get()->coeffs + i));
  return out;
}

// Indices outside the stored range, negative ones included, read as zero.
BigInt ZxPoly::coeff(std::int64_t i) const {
  if (i < 0 || i >= length()) return BigInt(0);
  return flint::integer_from_fmpz(f.get()->coeffs + i);
}

BigInt ZxPoly::leading() const { return is_zero() ? BigInt(0) : flint::integer_from_fmpz(lead(*this)); }

// Zeros between terms count too: 5 − x² has the coefficients 5, 0 and −1, which give (3 + 1) + (0
// + 1) + (1 + 1) = 7.
std::uint64_t ZxPoly::size() const {
  std::uint64_t s = 0;
  for (slong i = 0; i < length(); ++i) {
    const flint_bitcnt_t bits = fmpz_bits(f.get()->coeffs + i);
    if (bits > UINT32_MAX) panic("overflow");
    s = qfield::saturating_add(s, bits + 1);
  }
  return s;
}

ZxPoly ZxPoly::mul(const ZxPoly& a, const ZxPoly& b) {
  ZxPoly r;
  fmpz_poly_mul(r.f.get(), a.f.get(), b.f.get());
  return r;
}

ZxPoly ZxPoly::sub(const ZxPoly& a, const ZxPoly& b) {
  ZxPoly r;
  fmpz_poly_sub(r.f.get(), a.f.get(), b.f.get());
  return r;
}

ZxPoly ZxPoly::scale(const ZxPoly& a, const BigInt& c) {
  ZxPoly r;
  fmpz_poly_scalar_mul_mpz(r.f.get(), a.f.get(), c.get());
  return r;
}

std::optional<ZxPoly> ZxPoly::exact_div_scalar(const ZxPoly& a, const BigInt& c) {
  if (c.is_zero()) return std::nullopt;
  const flint::Fmpz fc = flint::fmpz_from_integer(c);
  // FLINT's exact division presumes divisibility, so all the coefficients are tested before any is
  // divided.
  for (slong i = 0; i < a.length(); ++i)
    if (!fmpz_divisible(a.f.get()->coeffs + i, fc.get())) return std::nullopt;
  ZxPoly r;
  fmpz_poly_scalar_divexact_fmpz(r.f.get(), a.f.get(), fc.get());
  return r;
}

ZxPoly ZxPoly::primitive_part(const ZxPoly& a) {
  ZxPoly r;
  fmpz_poly_primitive_part(r.f.get(), a.f.get());
  return r;
}

std::optional<ZxPoly> ZxPoly::exact_div(const ZxPoly& a, const ZxPoly& b) {
  if (b.is_zero()) return std::nullopt;
  if (a.is_zero()) return ZxPoly{};
  if (a.degree() < b.degree()) return std::nullopt;
  ZxPoly q;
  if (!fmpz_poly_divides(q.f.get(), a.f.get(), b.f.get())) return std::nullopt;
  return q;
}

ZxPoly ZxPoly::pow(const ZxPoly& p, std::uint64_t e) {
  // FLINT's power runs without probes, so it is used when no guard is armed; otherwise each factor
  // is multiplied in singly, with a probe on the current size. Both paths give 1 for e = 0.
  if (!qfield::is_armed()) {
    ZxPoly r;
    fmpz_poly_pow(r.f.get(), p.f.get(), e);
    return r;
  }
  ZxPoly r = constant(BigInt(1));
  for (std::uint64_t i = 0; i < e; ++i) {
    if (qfield::probe(r.size())) return r;
    r = mul(r, p);
  }
  return r;
}

ZxPoly ZxPoly::gcd(const ZxPoly& a, const ZxPoly& b) {
  if (qfield::is_armed()) return guarded_gcd(a, b);
  ZxPoly r;
  fmpz_poly_gcd(r.f.get(), a.f.get(), b.f.get());
  return r;
}

}  // namespace vantorel
