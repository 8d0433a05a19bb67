#pragma once
// FmpqPoly: the owning wrapper of one FLINT fmpq_poly (dense, coefficients
// ascending over one common denominator, kept canonical by FLINT: zero has
// length 0), converting to and from BigRat coefficient vectors.
#include <flint/fmpq_poly.h>

#include <cstdint>
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel {

class FmpqPoly {
 public:
  FmpqPoly() noexcept { fmpq_poly_init(p_); }
  // Coefficient of x^i at index i; trailing zeros are dropped. Built over
  // the lcm of the denominators at once: setting the coefficients one by one
  // rescales the whole polynomial to each new denominator.
  explicit FmpqPoly(const std::vector<BigRat>& c) : FmpqPoly() {
    std::size_t n = c.size();
    while (n > 0 && c[n - 1].sign() == 0) --n;
    if (n == 0) return;
    BigInt l(1), t;
    for (std::size_t i = 0; i < n; ++i)
      if (!c[i].den_is_one()) mpz_lcm(l.get(), l.get(), mpq_denref(c[i].get()));
    fmpq_poly_fit_length(p_, static_cast<slong>(n));
    for (std::size_t i = 0; i < n; ++i) {
      mpz_divexact(t.get(), l.get(), mpq_denref(c[i].get()));
      mpz_mul(t.get(), t.get(), mpq_numref(c[i].get()));
      fmpz_set_mpz(p_->coeffs + i, t.get());
    }
    _fmpq_poly_set_length(p_, static_cast<slong>(n));
    fmpz_set_mpz(p_->den, l.get());
    fmpq_poly_canonicalise(p_);
  }
  FmpqPoly(const FmpqPoly& o) { fmpq_poly_init(p_); fmpq_poly_set(p_, o.p_); }
  FmpqPoly(FmpqPoly&& o) noexcept { fmpq_poly_init(p_); fmpq_poly_swap(p_, o.p_); }
  FmpqPoly& operator=(const FmpqPoly& o) { fmpq_poly_set(p_, o.p_); return *this; }
  FmpqPoly& operator=(FmpqPoly&& o) noexcept { fmpq_poly_swap(p_, o.p_); return *this; }
  ~FmpqPoly() { fmpq_poly_clear(p_); }

  fmpq_poly_struct* get() noexcept { return p_; }
  const fmpq_poly_struct* get() const noexcept { return p_; }
  bool is_zero() const noexcept { return fmpq_poly_is_zero(p_); }
  std::int64_t degree() const noexcept { return fmpq_poly_degree(p_); }

  static FmpqPoly add(const FmpqPoly& a, const FmpqPoly& b) { return apply<fmpq_poly_add>(a, b); }
  static FmpqPoly mul(const FmpqPoly& a, const FmpqPoly& b) { return apply<fmpq_poly_mul>(a, b); }
  static FmpqPoly sub(const FmpqPoly& a, const FmpqPoly& b) { return apply<fmpq_poly_sub>(a, b); }
  // The remainder and the quotient of a by a non-zero b.
  static FmpqPoly rem(const FmpqPoly& a, const FmpqPoly& b) { return apply<fmpq_poly_rem>(a, b); }
  static FmpqPoly quo(const FmpqPoly& a, const FmpqPoly& b) { return apply<fmpq_poly_div>(a, b); }

  // The monic gcd (zero when both are zero).
  static FmpqPoly gcd(const FmpqPoly& a, const FmpqPoly& b) { return apply<fmpq_poly_gcd>(a, b); }

  // q and r with a = q·b + r, deg r < deg b, for a non-zero b.
  static void divrem(FmpqPoly& q, FmpqPoly& r, const FmpqPoly& a, const FmpqPoly& b) {
    fmpq_poly_divrem(q.p_, r.p_, a.p_, b.p_);
  }

  // (g, s, t) with s·a + t·b = g, g the monic gcd; a and b not both zero.
  static void xgcd(FmpqPoly& g, FmpqPoly& s, FmpqPoly& t, const FmpqPoly& a, const FmpqPoly& b) {
    fmpq_poly_xgcd(g.p_, s.p_, t.p_, a.p_, b.p_);
  }

  // res(a, b); zero when either is zero.
  static BigRat resultant(const FmpqPoly& a, const FmpqPoly& b) {
    fmpq_t r;
    fmpq_init(r);
    fmpq_poly_resultant(r, a.p_, b.p_);
    BigRat out;
    fmpq_get_mpq(out.get(), r);
    fmpq_clear(r);
    return out;
  }

  // The first m coefficients (zeros past the length).
  std::vector<BigRat> coefficients(std::uint64_t m) const {
    std::vector<BigRat> out(m);
    for (std::uint64_t i = 0; i < m; ++i) fmpq_poly_get_coeff_mpq(out[i].get(), p_, static_cast<slong>(i));
    return out;
  }
  // All coefficients, the last one non-zero (empty for zero).
  std::vector<BigRat> coefficients() const { return coefficients(static_cast<std::uint64_t>(fmpq_poly_length(p_))); }

 private:
  template <void (*Op)(fmpq_poly_struct*, const fmpq_poly_struct*, const fmpq_poly_struct*)>
  static FmpqPoly apply(const FmpqPoly& a, const FmpqPoly& b) {
    FmpqPoly r;
    Op(r.p_, a.p_, b.p_);
    return r;
  }

  fmpq_poly_t p_;
};

}  // namespace vantorel
