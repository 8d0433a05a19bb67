#include "core/holonomic/qzeil/cyclotomic.hpp"

#include <vector>

namespace vantorel::cyclotomic {
namespace {

using Coeffs = std::vector<std::int64_t>;

BigRat big(std::int64_t v) { return BigRat(BigInt::from_i64(v), BigInt(1)); }

// P·(x^e − 1).
Coeffs times_binomial(const Coeffs& p, std::size_t e) {
  Coeffs out(p.size() + e, 0);
  for (std::size_t i = 0; i < p.size(); ++i) {
    out[i] -= p[i];
    out[i + e] += p[i];
  }
  return out;
}

// P / (x^e − 1), the division being exact: from Q·(x^e − 1) = P the
// coefficients of Q follow from the top, q_i = p_{i+e} + q_{i+e}.
Coeffs over_binomial(const Coeffs& p, std::size_t e) {
  const std::size_t dq = p.size() - 1 - e;
  Coeffs q(dq + 1, 0);
  for (std::size_t i = dq + 1; i-- > 0;) q[i] = p[i + e] + (i + e <= dq ? q[i + e] : 0);
  return q;
}

}  // namespace

// Φ_d(x) = Φ_r(x^{d/r}) with r the product of the distinct primes of d, and
// Φ_r = Π_{e | r} (x^e − 1)^{μ(r/e)} by Möbius inversion of x^r − 1 =
// Π_{e | r} Φ_e. The factors with μ = +1 are multiplied in first, so each
// division that follows is exact; every coefficient stays a machine integer
// (for r ≤ 512 at most eight binomials are multiplied).
RatUniPoly cyclotomic_polynomial(std::uint32_t d) {
  const std::uint32_t D = d == 0 ? 1 : d;
  std::vector<std::uint32_t> primes;
  std::uint32_t rest = D, r = 1;
  for (std::uint32_t p = 2; p * p <= rest; ++p)
    if (rest % p == 0) {
      primes.push_back(p);
      r *= p;
      while (rest % p == 0) rest /= p;
    }
  if (rest > 1) {
    primes.push_back(rest);
    r *= rest;
  }
  // Divisors e of r with the sign of μ(r/e): (−1)^(number of primes missing from e).
  std::vector<std::size_t> up, down;
  const std::size_t w = primes.size();
  for (std::size_t mask = 0; mask < (std::size_t{1} << w); ++mask) {
    std::size_t e = 1, missing = 0;
    for (std::size_t i = 0; i < w; ++i) {
      if (mask >> i & 1) e *= primes[i];
      else ++missing;
    }
    (missing % 2 == 0 ? up : down).push_back(e);
  }
  Coeffs c{1};
  for (std::size_t e : up) c = times_binomial(c, e);
  for (std::size_t e : down) c = over_binomial(c, e);
  const std::size_t stretch = D / r;
  RatUniPoly out;
  out.assign((c.size() - 1) * stretch + 1, BigRat());
  for (std::size_t i = 0; i < c.size(); ++i)
    if (c[i] != 0) out[i * stretch] = big(c[i]);
  return out;
}

CyclotomicModulus modulus(std::uint32_t d) { return CyclotomicModulus{cyclotomic_polynomial(d), d == 0 ? 1u : d}; }

std::optional<RatUniPoly> div_exact(const RatUniPoly& p, const RatUniPoly& phi) {
  if (phi.is_zero()) return std::nullopt;
  return RatUniPoly::exact_div(p, phi);
}

std::optional<std::pair<std::int64_t, RatUniPoly>> valuation_split(const CyclotomicModulus& m, const RatUniPoly& p) {
  if (p.is_zero()) return std::nullopt;
  std::int64_t v = 0;
  RatUniPoly c = p;
  while (c.degree() >= m.phi.degree()) {
    auto q = div_exact(c, m.phi);
    if (!q || q->is_zero()) break;
    c = std::move(*q);
    ++v;
  }
  return std::pair(v, std::move(c));
}

std::optional<std::int64_t> valuation(const CyclotomicModulus& m, const UniRatFn& f) {
  auto num = valuation_split(m, f.num);
  if (!num) return std::nullopt;
  auto den = valuation_split(m, f.den);
  return num->first - (den ? den->first : 0);
}

RatUniPoly rem(const CyclotomicModulus& m, const RatUniPoly& p) {
  if (p.degree() < m.phi.degree()) return RatUniPoly::trim(p);
  return RatUniPoly::trim(RatUniPoly::divrem(p, m.phi).second);
}

RatUniPoly add_mod(const CyclotomicModulus& m, const RatUniPoly& a, const RatUniPoly& b) {
  return rem(m, RatUniPoly::add(a, b));
}

RatUniPoly mul_mod(const CyclotomicModulus& m, const RatUniPoly& a, const RatUniPoly& b) {
  if (a.is_zero() || b.is_zero()) return RatUniPoly{};
  return rem(m, RatUniPoly::mul(a, b));
}

std::optional<RatUniPoly> inv_mod(const CyclotomicModulus& m, const RatUniPoly& b) {
  const RatUniPoly br = rem(m, b);
  if (br.is_zero()) return std::nullopt;
  auto [s, t, g] = RatUniPoly::xgcd(br, m.phi);
  if (g.degree() != 0) return std::nullopt;
  return rem(m, RatUniPoly::scale(s, big(1) / g[0]));
}

std::optional<RatUniPoly> reduce(const CyclotomicModulus& m, const UniRatFn& f) {
  if (f.num.is_zero()) return RatUniPoly{};
  auto num = valuation_split(m, f.num);
  auto den = f.den.is_zero() ? std::optional(std::pair(std::int64_t{0}, RatUniPoly::constant(big(1))))
                             : valuation_split(m, f.den);
  if (num->first < den->first) return std::nullopt;
  if (num->first > den->first) return RatUniPoly{};
  auto inv = inv_mod(m, den->second);
  if (!inv) return std::nullopt;
  return mul_mod(m, rem(m, num->second), *inv);
}

}  // namespace vantorel::cyclotomic
