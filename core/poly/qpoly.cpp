// QPoly arithmetic: normal form, sums, products, division, the gcd and powers.
#include "core/poly/field_poly.hpp"

#include <algorithm>

#include "core/common/panic.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/poly.hpp"

namespace vantorel {

// The arithmetic is field_poly's over ℚ, which runs the long products, the
// long divisions and every gcd in FLINT.
QPoly QPoly::trim(QPoly p) { return field_poly::trim(std::move(p)); }
std::int64_t QPoly::degree(const QPoly& p) { return field_poly::degree(p); }
QPoly QPoly::add(const QPoly& p, const QPoly& q) { return field_poly::add(p, q); }
QPoly QPoly::sub(const QPoly& p, const QPoly& q) { return field_poly::sub(p, q); }
QPoly QPoly::mul(const QPoly& p, const QPoly& q) { return field_poly::mul(p, q); }
QPoly QPoly::scale(const QPoly& p, const BigRat& c) { return field_poly::scale(p, c); }
QPoly QPoly::monic(const QPoly& p) { return field_poly::monic(p); }
std::pair<QPoly, QPoly> QPoly::div_rem(const QPoly& p, const QPoly& q) { return field_poly::div_rem(p, q); }
QPoly QPoly::gcd(const QPoly& p, const QPoly& q) { return field_poly::gcd(p, q); }

FmpzPoly QPoly::to_fmpz_poly(const QPoly& p) {
  BigInt l(1);
  for (const BigRat& c : p)
    if (c.sign() != 0) mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
  FmpzPoly out;
  BigInt v;
  for (std::size_t i = 0; i < p.size(); ++i) {
    mpz_divexact(v.get(), l.get(), mpq_denref(p[i].get()));
    mpz_mul(v.get(), v.get(), mpq_numref(p[i].get()));
    const flint::Fmpz f = flint::fmpz_from_integer(v);
    fmpz_poly_set_coeff_fmpz(out.get(), static_cast<slong>(i), f.get());
  }
  return out;
}

QPoly QPoly::pow(const QPoly& p, std::uint32_t n) {
  if (n == 0) return one();
  QPoly t = trim(p);
  if (t.empty() || n == 1) return t;
  // A monomial c·x^k is c^n·x^(k·n): FLINT would expand it as a binomial
  // with a zero term, computing every binomial coefficient of n.
  if (std::count_if(t.begin(), t.end(), [](const BigRat& c) { return c.sign() != 0; }) == 1) {
    BigRat c;
    mpz_pow_ui(mpq_numref(c.get()), mpq_numref(t.back().get()), n);
    mpz_pow_ui(mpq_denref(c.get()), mpq_denref(t.back().get()), n);
    QPoly out((t.size() - 1) * static_cast<std::size_t>(n) + 1);
    out.back() = std::move(c);
    return out;
  }
  // p = P / L with P over Z; p^n = P^n / L^n.
  BigInt l(1);
  for (const BigRat& c : t)
    if (c.sign() != 0) mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
  FmpzPoly power;
  const FmpzPoly base = to_fmpz_poly(t);
  fmpz_poly_pow(power.get(), base.get(), n);
  BigInt ln;
  mpz_pow_ui(ln.get(), l.get(), n);
  QPoly out;
  out.reserve(static_cast<std::size_t>(power.length()));
  for (slong i = 0; i < power.length(); ++i) out.emplace_back(flint::integer_from_fmpz(power.get()->coeffs + i), ln);
  return trim(std::move(out));
}

}  // namespace vantorel
