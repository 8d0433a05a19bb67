// Exact truncated Laurent series at places of y^n = P(x): what residues are
// read from.
#include "core/integrate/algebraic/curve.hpp"

namespace vantorel::vanhoeij {
namespace {

// Computes with Laurent series stored as ordered maps from exponent to nonzero coefficient, in a
// local parameter t. Near a finite place x = x0 + t^e, and at infinity x = t^(−e), where e is the
// ramification. Polynomials are expanded first, quotients follow through series_inverse and
// series_mul, and form_at_place combines them with a series for y into Σ coeffs[i]·y^i. The bound
// N is exclusive: the functions that take it keep exponents below N. The last two functions bring
// Puiseux branches into this setting.
BigRat rat(long n) { return BigRat(BigInt(n), BigInt(1)); }

// Keeps the rule that no zero coefficient is stored. series_inverse relies on it, because it takes
// the first entry as the leading term and divides by its coefficient.
void add_to(LocalSeries& s, std::int64_t k, const BigRat& c) {
  if (c.sign() == 0) return;
  auto [it, fresh] = s.try_emplace(k, c);
  if (fresh) return;
  it->second = it->second + c;
  if (it->second.sign() == 0) s.erase(it);
}

}  // namespace

LocalSeries series_add(const LocalSeries& a, const LocalSeries& b) {
  LocalSeries r = a;
  for (const auto& [k, c] : b) add_to(r, k, c);
  return r;
}

LocalSeries series_mul(const LocalSeries& a, const LocalSeries& b, std::int64_t N) {
  LocalSeries r;
  for (const auto& [i, ai] : a)
    for (const auto& [j, bj] : b) {
      // Keys ascend, so the remaining terms of b can only give larger exponents.
      if (i + j >= N) break;
      add_to(r, i + j, ai * bj);
    }
  return r;
}

// Factors s as t^v·(1 + a_1·t + …)/q, inverts the bracket and multiplies back by q·t^(−v). For s =
// 2t + 2t^2 and N = 2, v = 1 and q = 1/2, the bracket 1 + t inverts to 1 − t + t^2 − …, and the
// result is 1/2·t^(−1) − 1/2 + 1/2·t.
std::optional<LocalSeries> series_inverse(const LocalSeries& s, std::int64_t N) {
  if (s.empty()) return std::nullopt;
  const std::int64_t v = s.begin()->first;
  const BigRat q = rat(1) / s.begin()->second;
  // Index idx ends up at exponent idx − v, so indices below v + N are enough; the floor of 1 keeps
  // the array sizes positive when v + N is zero or negative.
  const std::int64_t g = v + N > 1 ? v + N : 1;
  std::vector<BigRat> a(static_cast<std::size_t>(g) + 1), b(static_cast<std::size_t>(g) + 1);
  for (const auto& [k, c] : s)
    if (k - v <= g) a[static_cast<std::size_t>(k - v)] = c * q;
  b[0] = rat(1);
  // Each coefficient of the product a·b past the constant must vanish, which gives b_m = −Σ
  // a_k·b_(m−k) from the entries already found.
  for (std::int64_t m = 1; m <= g; ++m) {
    BigRat acc;
    for (std::int64_t k = 1; k <= m; ++k)
      if (a[static_cast<std::size_t>(k)].sign() != 0) acc = acc + a[static_cast<std::size_t>(k)] * b[static_cast<std::size_t>(m - k)];
    b[static_cast<std::size_t>(m)] = -acc;
  }
  LocalSeries r;
  for (std::int64_t idx = 0; idx <= g; ++idx)
    if (idx - v < N && b[static_cast<std::size_t>(idx)].sign() != 0) r.emplace(idx - v, q * b[static_cast<std::size_t>(idx)]);
  return r;
}

// Expands each p_i·(x0 + t^e)^i by the binomial theorem. For x^2 at x0 = 3 with e = 2 and N = 4
// this gives 9 + 6t^2; the t^4 term is cut by the bound on k.
LocalSeries poly_at_place(const QPoly& p, const BigRat& x0, std::int64_t e, std::int64_t N) {
  LocalSeries r;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].sign() == 0) continue;
    // x0^(i−k) for k = i, i − 1, …: built upwards, then read downwards.
    std::vector<BigRat> powers(i + 1);
    powers[0] = rat(1);
    for (std::size_t j = 1; j <= i; ++j) powers[j] = powers[j - 1] * x0;
    for (std::size_t k = 0; k <= i && static_cast<std::int64_t>(k) * e < N; ++k) {
      const BigRat binom(puiseux::binomial(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k)), BigInt(1));
      add_to(r, static_cast<std::int64_t>(k) * e, binom * p[i] * powers[i - k]);
    }
  }
  return r;
}

LocalSeries poly_at_infinity(const QPoly& p, std::int64_t e, std::int64_t N) {
  LocalSeries r;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i].sign() != 0 && -e * static_cast<std::int64_t>(i) < N) add_to(r, -e * static_cast<std::int64_t>(i), p[i]);
  return r;
}

LocalSeries ratfn_at_infinity(const RatFn& r, std::int64_t e, std::int64_t N) {
  const LocalSeries num = poly_at_infinity(r.num, e, N);
  auto inv = series_inverse(poly_at_infinity(r.den, e, N), N);
  return inv ? series_mul(num, *inv, N) : LocalSeries{};
}

LocalSeries form_at_place(std::span<const RatFn> coeffs, const BigRat& x0, std::int64_t e, std::int64_t N,
                          const LocalSeries& Y) {
  LocalSeries out;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (coeffs[i].is_zero()) continue;
    const LocalSeries num = poly_at_place(coeffs[i].num, x0, e, N);
    auto inv = series_inverse(poly_at_place(coeffs[i].den, x0, e, N), N);
    const LocalSeries R = inv ? series_mul(num, *inv, N) : LocalSeries{};
    // Y^i is rebuilt from 1, so coeffs[0] is multiplied by 1. Y must use the same parameter t,
    // hence the same place and e, as the expanded coefficients.
    LocalSeries Yi{{0, rat(1)}};
    for (std::size_t k = 0; k < i; ++k) Yi = series_mul(Yi, Y, N);
    out = series_add(out, series_mul(R, Yi, N));
  }
  return out;
}

LocalSeries expansion_to_series(const PuiseuxBranch& branch) {
  LocalSeries r;
  const BigRat e(BigInt::from_u64(branch.ramification), BigInt(1));
  for (const auto& [q, c] : branch.terms) {
    // Multiplying by the ramification turns fractional exponents into powers of t: with
    // ramification 2, q = 3/2 becomes key 3.
    const BigRat k = q * e;
    const BigInt num = k.num();
    const std::int64_t key = num.fits_i64() && k.den_is_one() ? num.to_i64() : 0;
    if (c.sign() == 0)
      r.erase(key);
    else
      r.insert_or_assign(key, c);
  }
  return r;
}

std::vector<PuiseuxBranch> expansions_at_infinity(std::uint32_t n, const QPoly& P, std::uint32_t order) {
  // Trimming makes the last coefficient nonzero, so d is the true degree, and the empty test keeps
  // size() − 1 from wrapping around.
  const QPoly p = QPoly::trim(P);
  if (p.empty()) return {};
  const auto d = static_cast<std::uint32_t>(p.size() - 1);
  // With s = 1/x and w = 1/y, the curve y^n = P(x) becomes w^n·Σ p_i·s^(d−i) − s^d = 0, so the
  // branches describe 1/y, not y. For y^2 = x^2 + 1 the terms are w^2 + s^2·w^2 − s^2.
  std::vector<BiTerm> terms;
  for (std::uint32_t i = 0; i <= d; ++i)
    if (p[i].sign() != 0) terms.push_back({d - i, n, p[i]});
  terms.push_back({d, 0, rat(-1)});
  return puiseux::newton_puiseux(terms, order);
}

}  // namespace vantorel::vanhoeij
