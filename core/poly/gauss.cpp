// Gaussian rationals, their polynomials, and residues at poles in Q(i).
#include "core/poly/gauss.hpp"

#include <algorithm>
#include <utility>

namespace vantorel::gauss {
namespace {

// Finds residues at poles in Q(i) exactly, on GMP rationals. residue_at_pole drives the private
// helpers: div_rem splits (X - z)^m off the denominator, taylor_coeffs expands the numerator and
// the quotient about z, series_inverse inverts the quotient's expansion, and one coefficient of
// the product of the two series is the answer. Zero is [0] once normalized, but derivative can
// return an empty vector, which horner and poly_mul also take as zero. No state is shared: each
// function builds and returns new values.
GaussRat zero() { return {}; }
GaussRat one() { return {BigRat(BigInt(1), BigInt(1)), BigRat()}; }
GaussRat real(long n) { return {BigRat(BigInt(n), BigInt(1)), BigRat()}; }

GaussRat neg(const GaussRat& a) {
  GaussRat r;
  mpq_neg(r.re.get(), a.re.get());
  mpq_neg(r.im.get(), a.im.get());
  return r;
}

GaussRat horner(const GaussPoly& p, const GaussRat& z) {
  GaussRat acc;
  for (std::size_t i = p.size(); i-- > 0;) acc = add(mul(acc, z), p[i]);
  return acc;
}

GaussPoly derivative(const GaussPoly& p) {
  if (p.size() <= 1) return {};
  GaussPoly out;
  for (std::size_t k = 1; k < p.size(); ++k) out.push_back(mul(p[k], real(static_cast<long>(k))));
  return out;
}

GaussPoly poly_mul(const GaussPoly& p, const GaussPoly& q) {
  if (p.empty() || q.empty()) return normalize({});
  GaussPoly out(p.size() + q.size() - 1);
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = 0; j < q.size(); ++j) out[i + j] = add(out[i + j], mul(p[i], q[j]));
  return normalize(std::move(out));
}

// Square and multiply: for n = 5 the result picks up base and base^4. n = 0 gives [1].
GaussPoly poly_pow(GaussPoly base, std::uint32_t n) {
  GaussPoly result{one()};
  while (n != 0) {
    if (n & 1) result = poly_mul(result, base);
    // Leaves before a squaring whose result would go unused; that square would be the largest
    // product of the loop.
    if (n < 2) break;
    base = poly_mul(base, base);
    n >>= 1;
  }
  return result;
}

// p^(j)(z)/j! for j = 0..k.
std::vector<GaussRat> taylor_coeffs(const GaussPoly& p, const GaussRat& z, std::uint32_t k) {
  std::vector<GaussRat> out;
  GaussPoly d = p;
  GaussRat fact = one();
  for (std::uint32_t j = 0; j <= k; ++j) {
    // fact is j! here and never zero, so the division always has a value.
    out.push_back(*div(horner(d, z), fact));
    fact = mul(fact, real(static_cast<long>(j) + 1));
    d = derivative(d);
  }
  return out;
}

// (quotient, remainder) by a divisor of degree >= 1.
std::pair<GaussPoly, GaussPoly> div_rem(const GaussPoly& a0, const GaussPoly& d0) {
  GaussPoly r = normalize(a0);
  // Normalizing makes d[e] the true leading coefficient; a trailing zero there would leave the
  // division below without a value.
  const GaussPoly d = normalize(d0);
  const std::size_t e = degree(d);
  if (degree(r) < e) return {GaussPoly{}, r};
  GaussPoly quot(degree(r) - e + 1);
  const GaussRat& lc = d[e];
  // degree gives 0 for zero and for a non-zero constant alike, hence the separate test for a zero
  // remainder.
  while (degree(r) >= e && !(degree(r) == 0 && r[0].is_zero())) {
    const std::size_t w = degree(r);
    const GaussRat t = *div(r[w], lc);
    quot[w - e] = t;
    for (std::size_t j = 0; j <= e; ++j) r[w - e + j] = add(r[w - e + j], neg(mul(t, d[j])));
    r[w] = zero();  // exact, also when the subtraction above left rounding-free zero
    r = normalize(std::move(r));
    if (w == 0) break;
  }
  return {normalize(std::move(quot)), r};
}

// Solves g·h = 1 one coefficient at a time, to as many terms as g has: h_0 = 1/g_0, then h_k =
// -(g_1·h_(k-1) + ... + g_k·h_0)/g_0. For g = [1, 1, 0] this gives [1, -1, 1].
std::optional<std::vector<GaussRat>> series_inverse(const std::vector<GaussRat>& g) {
  if (g.empty() || g[0].is_zero()) return std::nullopt;
  std::vector<GaussRat> h{*div(one(), g[0])};
  for (std::size_t k = 1; k < g.size(); ++k) {
    GaussRat s;
    for (std::size_t i = 1; i <= k; ++i) s = add(s, mul(g[i], h[k - i]));
    h.push_back(*div(neg(s), g[0]));
  }
  return h;
}

}  // namespace

GaussRat add(const GaussRat& a, const GaussRat& b) {
  GaussRat r;
  mpq_add(r.re.get(), a.re.get(), b.re.get());
  mpq_add(r.im.get(), a.im.get(), b.im.get());
  return r;
}

// The result is built in a fresh r, so a and b may be the same object and are read intact after
// r.re is written.
GaussRat mul(const GaussRat& a, const GaussRat& b) {
  GaussRat r;
  BigRat t;
  mpq_mul(r.re.get(), a.re.get(), b.re.get());
  mpq_mul(t.get(), a.im.get(), b.im.get());
  mpq_sub(r.re.get(), r.re.get(), t.get());
  mpq_mul(r.im.get(), a.re.get(), b.im.get());
  mpq_mul(t.get(), a.im.get(), b.re.get());
  mpq_add(r.im.get(), r.im.get(), t.get());
  return r;
}

// Multiplies by the conjugate of b and divides by n = re² + im², which over the rationals is zero
// only for b = 0. For 1/(2i), n = 4 and the result is -i/2.
std::optional<GaussRat> div(const GaussRat& a, const GaussRat& b) {
  if (b.is_zero()) return std::nullopt;
  BigRat n, t;
  mpq_mul(n.get(), b.re.get(), b.re.get());
  mpq_mul(t.get(), b.im.get(), b.im.get());
  mpq_add(n.get(), n.get(), t.get());
  GaussRat r;
  mpq_mul(r.re.get(), a.re.get(), b.re.get());
  mpq_mul(t.get(), a.im.get(), b.im.get());
  mpq_add(r.re.get(), r.re.get(), t.get());
  mpq_div(r.re.get(), r.re.get(), n.get());
  mpq_mul(r.im.get(), a.im.get(), b.re.get());
  mpq_mul(t.get(), a.re.get(), b.im.get());
  mpq_sub(r.im.get(), r.im.get(), t.get());
  mpq_div(r.im.get(), r.im.get(), n.get());
  return r;
}

GaussPoly normalize(GaussPoly p) {
  while (p.size() > 1 && p.back().is_zero()) p.pop_back();
  if (p.empty()) p.push_back(zero());
  return p;
}

// Works on a normalized copy, so trailing zeros in p do not count, at the cost of copying p on
// each call.
std::size_t degree(const GaussPoly& p) { return normalize(p).size() - 1; }

GaussPoly from_qpoly(const QPoly& p) {
  GaussPoly out;
  for (const BigRat& c : p) out.push_back({c, BigRat()});
  return normalize(std::move(out));
}

GaussRat eval_at(const QPoly& p, const GaussRat& z) {
  GaussRat acc, w = one();
  for (const BigRat& c : p) {
    acc = add(acc, mul({c, BigRat()}, w));
    w = mul(w, z);
  }
  return acc;
}

// Counts how many successive derivatives, starting with p itself, vanish at z. For p = X² at 0,
// the values 0, 0, 2 give 2.
std::uint32_t root_multiplicity(const QPoly& p, const GaussRat& z) {
  QPoly q = p;
  GaussRat v = eval_at(q, z);
  std::uint32_t n = 0;
  while (v.is_zero()) {
    QPoly d;
    for (std::size_t k = 1; k < q.size(); ++k) {
      BigRat c;
      mpq_mul(c.get(), q[k].get(), BigRat(BigInt(static_cast<long>(k)), BigInt(1)).get());
      d.push_back(std::move(c));
    }
    q = QPoly::trim(std::move(d));
    ++n;
    // The zero polynomial vanishes everywhere, so without this exit the loop would never end.
    if (q.empty()) break;
    v = eval_at(q, z);
  }
  return n;
}

// Writes den = (X - z)^m·q, so the residue is the coefficient of (X - z)^(m-1) in num/q. For 1/(X²
// + 1) at i with m = 1, q = X + i, q(i) = 2i and the residue is -i/2.
std::optional<GaussRat> residue_at_pole(const GaussPoly& num, const GaussPoly& den, const GaussRat& z,
                                        std::uint32_t m) {
  if (m == 0) return GaussRat{};  // not a pole: no residue
  const GaussPoly linear{neg(z), one()};
  auto [q, r] = div_rem(den, poly_pow(linear, m));
  if (std::any_of(r.begin(), r.end(), [](const GaussRat& c) { return !c.is_zero(); })) return std::nullopt;
  const std::uint32_t k = m - 1;
  const auto a = taylor_coeffs(num, z, k);
  const auto b = taylor_coeffs(q, z, k);
  auto binv = series_inverse(b);
  // b[0] is q(z); if it is zero, the pole has an order above m.
  if (!binv) return std::nullopt;
  GaussRat s;
  for (std::uint32_t j = 0; j <= k; ++j) s = add(s, mul(a[j], (*binv)[k - j]));
  return s;
}

}  // namespace vantorel::gauss
