/*
 * Arithmetic modulo a word-sized prime for numbers, dense polynomials (lowest degree first) and
 * square linear systems, with searches for primitive roots, discrete logarithms and polynomial
 * roots built on top. The polynomial routines reduce their inputs below p, hand them to
 * field_poly, and write zero as the one-entry vector (0). Randomness comes from a state the caller
 * passes in and each draw advances, so equal states repeat the same run. Ordinary failures, such
 * as a zero divisor or a singular matrix, come back as an empty optional or false.
 */
#include "core/poly/interp/field.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/poly/field_poly.hpp"

namespace vantorel::interp {

using u128 = unsigned __int128;

// The sum is formed in 128 bits because two residues of a prime near 2^64 would wrap a 64-bit
// word.
std::uint64_t add_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>((static_cast<u128>(a) + b) % p);
}
// Both arguments must already be below p for the result to be: 3 − 5 mod 7 is 3 + 7 − 5 = 5.
std::uint64_t sub_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return a >= b ? a - b : static_cast<std::uint64_t>(static_cast<u128>(a) + p - b);
}
// Extended Euclid that tracks only the multiplier of a. For a = 3, p = 7 it ends with s0 = −2,
// which the last line lifts to 5, and 3·5 = 15 = 1 mod 7. Zero has no inverse and gives 0.
std::uint64_t inv_mod(std::uint64_t a, std::uint64_t p) {
  __int128 r0 = a, r1 = p, s0 = 1, s1 = 0;
  if (a == 0) return 0;
  while (r1 != 0) {
    const __int128 q = r0 / r1;
    std::tie(r0, r1) = std::pair{r1, r0 - q * r1};
    std::tie(s0, s1) = std::pair{s1, s0 - q * s1};
  }
  const __int128 m = p;
  return static_cast<std::uint64_t>(((s0 % m) + m) % m);
}

// The state must not be 0: shifts and xors map 0 to itself, and the rejection loop in
// random_nonzero_residues would then never end.
std::uint64_t xorshift64(std::uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

Residues random_residues(std::uint64_t& state, std::uint64_t p, std::size_t k) {
  Residues out;
  out.reserve(k);
  for (std::size_t i = 0; i < k; ++i) out.push_back(xorshift64(state) % p);
  return out;
}

Residues random_nonzero_residues(std::uint64_t& state, std::uint64_t p, std::size_t k) {
  Residues out;
  out.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    std::uint64_t v;
    // Zeros are redrawn rather than replaced, so no other residue is favoured by them.
    do v = xorshift64(state) % p;
    while (v == 0);
    out.push_back(v);
  }
  return out;
}

long degree(const Dense& f) {
  for (std::size_t i = f.size(); i > 0; --i)
    if (f[i - 1] != 0) return static_cast<long>(i - 1);
  return -1;
}

// At least one entry remains, so callers may read f[0]: (3, 0, 0) becomes (3), and zero or an
// empty vector becomes (0).
Dense trimmed(Dense f) {
  f.resize(static_cast<std::size_t>(std::max(degree(f), 0L)) + 1, 0);
  return f;
}

namespace {

// field_poly over F_p on the residues reduced below p; its zero (the empty
// vector) is written (0) here.
PrimeField field(std::uint64_t p) { return PrimeField::trusted(p); }
Dense reduced(const Dense& f, std::uint64_t p) {
  Dense r(f);
  for (auto& c : r) c %= p;
  return r;
}
Dense nonempty(Dense f) {
  if (f.empty()) f.push_back(0);
  return f;
}

}  // namespace

std::optional<std::pair<Dense, Dense>> poly_divrem(const Dense& a, const Dense& b, std::uint64_t p) {
  auto qr = field_poly::try_div_rem(reduced(a, p), reduced(b, p), field(p));
  if (!qr) return std::nullopt;
  return std::pair{nonempty(std::move(qr->first)), nonempty(std::move(qr->second))};
}

// A modulus is judged by its residues: one whose coefficients are all
// multiples of p (such as (p, 2p)) is the zero polynomial of F_p, which
// divides nothing.
std::optional<Dense> poly_mulmod(const Dense& a, const Dense& b, const Dense& f, std::uint64_t p) {
  auto qr = poly_divrem(field_poly::mul(reduced(a, p), reduced(b, p), field(p)), f, p);
  if (!qr) return std::nullopt;
  return std::move(qr->second);
}

// Square-and-multiply over the bits of e: for e = 5 the result takes b, skips b^2, then takes b^4.
// The first division also proves f non-zero mod p, which is why the later results are dereferenced
// unchecked.
std::optional<Dense> poly_powmod(const Dense& base_in, std::uint64_t e, const Dense& f, std::uint64_t p) {
  auto base = poly_divrem(base_in, f, p);
  if (!base) return std::nullopt;
  Dense b = std::move(base->second), result{1};
  for (; e; e >>= 1) {
    if (e & 1) result = *poly_mulmod(result, b, f, p);
    b = *poly_mulmod(b, b, f, p);
  }
  // This matters when e = 0: the loop never ran, and 1 must still become 0 if f is a constant.
  return poly_divrem(result, f, p)->second;
}

Dense poly_make_monic(Dense f, std::uint64_t p) { return nonempty(field_poly::monic(reduced(f, p), field(p))); }

Dense poly_gcd(const Dense& a, const Dense& b, std::uint64_t p) {
  return nonempty(field_poly::gcd(reduced(a, p), reduced(b, p), field(p)));
}

// Gauss-Jordan elimination on copies of a square system. Empty when a column has no pivot, meaning
// a singular matrix, or when a budget stop is parked.
std::optional<Residues> solve_mod_p(std::vector<Residues> a, Residues rhs, std::uint64_t p) {
  const std::size_t n = a.size();
  for (std::size_t c = 0; c < n; ++c) {
    if (budget::parked_stop()) return std::nullopt;  // reported by the caller as the stop
    // Arithmetic is exact, so the first non-zero entry serves as pivot; its size does not matter.
    std::size_t r = c;
    while (r < n && a[r][c] == 0) ++r;
    if (r == n) return std::nullopt;
    std::swap(a[r], a[c]);
    std::swap(rhs[r], rhs[c]);
    const std::uint64_t inv = inv_mod(a[c][c], p);
    for (std::size_t j = c; j < n; ++j) a[c][j] = mul_mod(a[c][j], inv, p);
    rhs[c] = mul_mod(rhs[c], inv, p);
    // Rows above the pivot are cleared too, so the matrix ends as the identity and rhs is the
    // solution without back substitution. u is copied first because the inner loop zeroes a[k][c].
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t u = a[k][c];
      if (k == c || u == 0) continue;
      for (std::size_t j = c; j < n; ++j) a[k][j] = sub_mod(a[k][j], mul_mod(u, a[c][j], p), p);
      rhs[k] = sub_mod(rhs[k], mul_mod(u, rhs[c], p), p);
    }
  }
  return rhs;
}

// k generates the group exactly when k^((p−1)/q) differs from 1 for every prime q dividing p − 1.
// For p = 7, q is 2 or 3: 2^3 = 1 rules out 2, while 3^3 = 6 and 3^2 = 2 accept 3.
std::uint64_t primitive_root(std::uint64_t p) {
  if (p == 2) return 1;
  if (p == 3) return 2;
  std::vector<std::uint64_t> factors;
  std::uint64_t rest = p - 1;
  for (std::uint64_t j = 2; static_cast<u128>(j) * j <= rest; ++j) {
    if (rest % j) continue;
    factors.push_back(j);
    while (rest % j == 0) rest /= j;
  }
  // What trial division leaves above 1 is itself prime, since it has no divisor up to its square
  // root.
  if (rest > 1) factors.push_back(rest);
  for (std::uint64_t k = 2; k < p; ++k) {
    if (std::all_of(factors.begin(), factors.end(), [&](std::uint64_t q) { return pow_mod(k, (p - 1) / q, p) != 1; }))
      return k;
  }
  panic(fmt::format("primitive_root: no root found for prime {}", p));
}

// Baby-step giant-step: the table holds g^j for j up to m, and h is multiplied by g^−(m+1) until
// it lands there. For p = 7, g = 3, h = 5: m = 3, the table has 1, 3, 2, 6, and 5·2 = 3 hits j = 1
// at i = 1, so e = 1 + 4 = 5.
std::optional<std::uint64_t> discrete_log(std::uint64_t g, std::uint64_t h, std::uint64_t p) {
  if (h % p == 0) return std::nullopt;
  const auto m = static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(p - 1))));
  if (m > kMaxLogTable) return std::nullopt;
  // Baby steps as (value, j) pairs sorted by value, the smallest j first.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> baby;
  baby.reserve(m + 1);
  std::uint64_t x = 1;
  for (std::uint64_t j = 0; j <= m; ++j, x = mul_mod(x, g, p)) baby.emplace_back(x, j);
  std::sort(baby.begin(), baby.end());
  const std::uint64_t gamma = inv_mod(pow_mod(g, m + 1, p), p);
  std::uint64_t c = h % p;
  for (std::uint64_t i = 0; i <= m; ++i, c = mul_mod(c, gamma, p)) {
    // Pairing c with 0 makes the search land on the smallest j stored for that value.
    auto it = std::lower_bound(baby.begin(), baby.end(), std::pair<std::uint64_t, std::uint64_t>{c, 0});
    if (it == baby.end() || it->first != c) continue;
    const std::uint64_t e = static_cast<std::uint64_t>((static_cast<u128>(it->second) + static_cast<u128>(m + 1) * i) % (p - 1));
    if (pow_mod(g, e, p) == h % p) return e;
  }
  return std::nullopt;
}

namespace {
std::uint64_t eval_at(const Dense& f, std::uint64_t x, std::uint64_t p) {
  std::uint64_t r = 0, power = 1;
  for (std::uint64_t c : f) {
    r = add_mod(r, mul_mod(c, power, p), p);
    power = mul_mod(power, x, p);
  }
  return r;
}
}  // namespace

// Splits f by random powers: at a root, r^((p−1)/2) is 0, 1 or −1, so a gcd with h − 1 or h + 1
// tends to separate roots. Factors are handled recursively. Roots are appended to `out`, which may
// hold some of them even when the result is false.
bool roots_mod_p(const Dense& f_in, std::uint64_t p, std::uint64_t& state, Residues& out) {
  Dense f = poly_make_monic(f_in, p);
  const long d = degree(f);
  if (d <= 0) return true;
  if (d == 1) {
    // A monic x + f[0] has root −f[0]; the outer remainder turns p into 0 when f[0] is 0.
    out.push_back((p - f[0]) % p);
    return true;
  }
  const auto split = [&](const Dense& g) {
    Dense q = poly_make_monic(poly_divrem(f, g, p)->first, p);
    return roots_mod_p(g, p, state, out) && roots_mod_p(q, p, state, out);
  };
  for (int attempt = 0; attempt < 256; ++attempt) {
    Dense r = random_residues(state, p, static_cast<std::size_t>(d));
    // A zero r would give h = 0 and no split, so one randomly placed coefficient is made non-zero.
    if (std::all_of(r.begin(), r.end(), [](std::uint64_t c) { return c == 0; })) {
      const std::uint64_t v = random_nonzero_residues(state, p, 1)[0];
      xorshift64(state);
      r[state % static_cast<std::uint64_t>(d)] = v;
    }
    auto powered = poly_powmod(trimmed(std::move(r)), (p - 1) / 2, f, p);
    if (!powered) return false;
    const Dense h = std::move(*powered);
    for (std::uint64_t shift : {p - 1, std::uint64_t{1}}) {  // h - 1, then h + 1
      Dense hs = h;
      hs[0] = add_mod(hs[0], shift, p);
      Dense g = poly_gcd(f, hs, p);
      // Only a proper divisor shrinks both parts, which is what ends the recursion.
      if (degree(g) > 0 && degree(g) < d) return split(g);
    }
  }
  // After the attempts fail, every residue is tried if d·p is small enough: d = 2 with p = 1000003
  // passes, d = 3 does not. For p = 2 the power is always 1 and nothing splits, so this scan finds
  // the roots.
  if (static_cast<u128>(d) * p > 2'500'000) return false;
  for (std::uint64_t l = 0; l < p; ++l)
    if (eval_at(f, l, p) == 0) out.push_back(l);
  return true;
}

}  // namespace vantorel::interp
