// The routines of field_poly over ℚ that run in FLINT's fmpq_poly (one
// common denominator, multimodular gcd), and the word prime field.
#include "core/flint/nmod.hpp"
#include "core/flint/qpoly.hpp"
#include "core/poly/field_poly.hpp"

namespace vantorel {

namespace field_poly::q {

std::vector<BigRat> mul(const std::vector<BigRat>& a, const std::vector<BigRat>& b) {
  return FmpqPoly::mul(FmpqPoly(a), FmpqPoly(b)).coefficients();
}

std::pair<std::vector<BigRat>, std::vector<BigRat>> div_rem(const std::vector<BigRat>& a,
                                                            const std::vector<BigRat>& b) {
  FmpqPoly fq, fr;
  FmpqPoly::divrem(fq, fr, FmpqPoly(a), FmpqPoly(b));
  return {fq.coefficients(), fr.coefficients()};
}

// Euclid over ℚ swells its coefficients: one call on degree-200 inputs ran
// for minutes without a checkpoint.
std::vector<BigRat> gcd(const std::vector<BigRat>& a, const std::vector<BigRat>& b) {
  return FmpqPoly::gcd(FmpqPoly(a), FmpqPoly(b)).coefficients();
}

std::tuple<std::vector<BigRat>, std::vector<BigRat>, std::vector<BigRat>> xgcd(const std::vector<BigRat>& a,
                                                                              const std::vector<BigRat>& b) {
  FmpqPoly g, s, t;
  FmpqPoly::xgcd(g, s, t, FmpqPoly(a), FmpqPoly(b));
  return {g.coefficients(), s.coefficients(), t.coefficients()};
}

BigRat resultant(const std::vector<BigRat>& a, const std::vector<BigRat>& b) {
  return FmpqPoly::resultant(FmpqPoly(a), FmpqPoly(b));
}

}  // namespace field_poly::q

PrimeField::PrimeField(std::uint64_t p) : p_(p) {
  if (p < 2 || !flint::is_prime_u64(p)) panic("PrimeField: the modulus must be prime");
}

PrimeField::Elem PrimeField::from_i64(std::int64_t k) const {
  const auto m = static_cast<std::int64_t>(static_cast<unsigned __int128>(k < 0 ? -(k + 1) : k) % p_);
  // -(k+1) keeps INT64_MIN in range: k ≡ −(m + 1) modulo p for a negative k.
  if (k >= 0) return static_cast<Elem>(m);
  return sub(0, add(static_cast<Elem>(m), 1 % p_));
}

std::optional<PrimeField::Elem> PrimeField::inv(Elem a) const {
  if (a == 0) return std::nullopt;
  // Extended Euclid on (a, p) in signed 128-bit arithmetic.
  __int128 r0 = p_, r1 = a, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const __int128 q = r0 / r1;
    r0 = std::exchange(r1, r0 - q * r1);
    t0 = std::exchange(t1, t0 - q * t1);
  }
  if (t0 < 0) t0 += p_;
  return static_cast<Elem>(t0);
}

}  // namespace vantorel
