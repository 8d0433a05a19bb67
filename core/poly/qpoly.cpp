// QPoly arithmetic: normal form, sums, products, division and the gcd.
#include "core/poly/qpoly.hpp"

#include <algorithm>

#include "core/common/panic.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/poly.hpp"

namespace vantorel {

namespace {

void add_to(BigRat& acc, const BigRat& v) { mpq_add(acc.get(), acc.get(), v.get()); }

BigRat from_fmpz(const fmpz* c) { return BigRat::raw(flint::integer_from_fmpz(c), BigInt(1)); }

}  // namespace

QPoly QPoly::trim(QPoly p) {
  while (!p.empty() && p.back().sign() == 0) p.pop_back();
  return p;
}

std::int64_t QPoly::degree(const QPoly& p) {
  for (std::size_t i = p.size(); i-- > 0;)
    if (p[i].sign() != 0) return static_cast<std::int64_t>(i);
  return -1;
}

QPoly QPoly::add(const QPoly& p, const QPoly& q) {
  QPoly out(std::max(p.size(), q.size()));
  for (std::size_t i = 0; i < p.size(); ++i) add_to(out[i], p[i]);
  for (std::size_t i = 0; i < q.size(); ++i) add_to(out[i], q[i]);
  return trim(std::move(out));
}

QPoly QPoly::sub(const QPoly& p, const QPoly& q) { return add(p, scale(q, BigRat(BigInt(-1), BigInt(1)))); }

QPoly QPoly::mul(const QPoly& p, const QPoly& q) {
  if (p.empty() || q.empty()) return {};
  QPoly out(p.size() + q.size() - 1);
  BigRat t;
  // Schoolbook; zero coefficients (frequent in sparse inputs) are skipped.
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].sign() == 0) continue;
    for (std::size_t j = 0; j < q.size(); ++j) {
      if (q[j].sign() == 0) continue;
      mpq_mul(t.get(), p[i].get(), q[j].get());
      add_to(out[i + j], t);
    }
  }
  return trim(std::move(out));
}

QPoly QPoly::scale(const QPoly& p, const BigRat& c) {
  if (c.sign() == 0) return {};
  QPoly out(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) mpq_mul(out[i].get(), p[i].get(), c.get());
  return trim(std::move(out));
}

QPoly QPoly::monic(const QPoly& p) {
  QPoly t = trim(p);
  if (t.empty()) return t;
  BigRat inv;
  mpq_inv(inv.get(), t.back().get());
  return scale(t, inv);
}

std::pair<QPoly, QPoly> QPoly::div_rem(const QPoly& p, const QPoly& q) {
  const QPoly b = trim(q);
  // A zero divisor has no leading coefficient: stop before reading one.
  if (b.empty()) panic(panic_text::kDivisionByZero);
  const std::size_t db = b.size() - 1;
  QPoly r = trim(p);
  if (r.empty() || r.size() - 1 < db) return {QPoly{}, std::move(r)};
  QPoly quotient(r.size() - db);
  BigRat t, u;
  while (!r.empty() && r.size() - 1 >= db) {
    const std::size_t dr = r.size() - 1;
    mpq_div(t.get(), r[dr].get(), b.back().get());
    add_to(quotient[dr - db], t);
    for (std::size_t j = 0; j <= db; ++j) {
      mpq_mul(u.get(), t.get(), b[j].get());
      mpq_sub(r[dr - db + j].get(), r[dr - db + j].get(), u.get());
    }
    r = trim(std::move(r));
  }
  return {trim(std::move(quotient)), std::move(r)};
}

QPoly QPoly::gcd(const QPoly& p, const QPoly& q) {
  QPoly a = trim(p), b = trim(q);
  if (a.empty()) return monic(b);
  if (b.empty()) return monic(a);
  const FmpzPoly fa = to_fmpz_poly(a), fb = to_fmpz_poly(b);
  const FmpzPoly g = FmpzPoly::gcd(fa, fb);
  QPoly out;
  out.reserve(static_cast<std::size_t>(g.length()));
  for (slong i = 0; i < g.length(); ++i) out.push_back(from_fmpz(g.get()->coeffs + i));
  return monic(out);
}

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
  const QPoly t = trim(p);
  if (t.empty()) return {};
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
