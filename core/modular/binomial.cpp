// binomial(a, b) mod p^k through n! = p^(v_p(n!))·(n!)_p: Kummer's theorem
// gives the power of p, and the p-free parts come from the block polynomial
// Q(y) = Π_{i=1}^{p−1} (p·y + i), whose products over consecutive y are
// contracted p-fold per level. At k = 1 this is Lucas' theorem digit by
// digit.
#include <fmt/format.h>

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/modular/modular.hpp"
#include "core/modular/recurrence.hpp"

namespace vantorel::modular {
namespace {

using namespace modular_recurrence_error;
using Err = ModularRecurrenceError;
using Words = std::vector<std::uint64_t>;

constexpr std::uint64_t kWorkBudget = std::uint64_t{1} << 31;
constexpr std::uint64_t kCheckEvery = 256;

std::unexpected<Err> stopped() {
  return std::unexpected(Err(WorkLimitExceeded{"binomial_mod was stopped by the budget"}));
}

// A budget check every kCheckEvery units of work; false after parking a stop.
bool charge(std::uint64_t i) {
  if (i % kCheckEvery != 0) return true;
  auto st = budget::check();
  if (st) return true;
  budget::store_trip(st.error());
  return false;
}

std::uint64_t add_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  const std::uint64_t s = a + b;
  return s >= m ? s - m : s;
}

std::uint64_t horner(std::span<const std::uint64_t> q, std::uint64_t x, std::uint64_t m) {
  std::uint64_t acc = 0;
  for (std::size_t j = q.size(); j-- > 0;) acc = add_mod(mul_mod(acc, x, m), q[j], m);
  return acc;
}

// a·b truncated to the length of a.
void mul_trunc(Words& a, const Words& b, std::uint64_t m) {
  const std::size_t k = a.size();
  Words r(k, 0);
  for (std::size_t i = 0; i < k; ++i) {
    if (a[i] == 0) continue;
    for (std::size_t j = 0; i + j < k && j < b.size(); ++j) r[i + j] = add_mod(r[i + j], mul_mod(a[i], b[j], m), m);
  }
  a = std::move(r);
}

struct BlockTable {
  std::vector<Words> levels;  // Q(y) truncated to k coefficients, then its contractions
  std::uint64_t sign = 0;  // the product of all units mod M
  std::uint64_t p = 0, M = 0;
};

std::expected<BlockTable, Err> block_table(std::uint64_t p, std::uint32_t k, std::uint64_t M) {
  Words c(k, 0);
  c[0] = 1 % M;
  for (std::uint64_t i = 1; i < p; ++i) {
    if (!charge(i)) return stopped();
    for (std::size_t j = k; j-- > 0;) c[j] = add_mod(mul_mod(c[j], i % M, M), j ? c[j - 1] : 0, M);
  }
  std::uint64_t pj = 1;
  for (std::size_t j = 0; j < k; ++j, pj = mul_mod(pj, p, M)) c[j] = mul_mod(c[j], pj, M);
  return BlockTable{{std::move(c)}, (p == 2 && k > 2) ? 1 % M : M - 1, p, M};
}

// R(y) = Π_σ Q(p·y + σ): coefficient i of each factor carries p^i, so
// truncating the product to k coefficients is exact mod M.
std::expected<Words, Err> contract(const Words& q, std::uint64_t p, std::uint64_t M) {
  const std::size_t k = q.size();
  std::vector<Words> binom(k, Words(k, 0));
  for (std::size_t j = 0; j < k; ++j) {
    binom[j][0] = 1 % M;
    for (std::size_t i = 1; i <= j; ++i) binom[j][i] = add_mod(binom[j - 1][i - 1], i < j ? binom[j - 1][i] : 0, M);
  }
  Words ppow(k);
  ppow[0] = 1 % M;
  for (std::size_t i = 1; i < k; ++i) ppow[i] = mul_mod(ppow[i - 1], p, M);
  Words R(k, 0), factor(k), spow(k);
  R[0] = 1 % M;
  for (std::uint64_t sigma = 0; sigma < p; ++sigma) {
    if (!charge(sigma)) return stopped();
    spow[0] = 1 % M;
    for (std::size_t e = 1; e < k; ++e) spow[e] = mul_mod(spow[e - 1], sigma % M, M);
    for (std::size_t i = 0; i < k; ++i) {
      std::uint64_t s = 0;
      for (std::size_t j = i; j < k; ++j) s = add_mod(s, mul_mod(mul_mod(q[j], binom[j][i], M), spow[j - i], M), M);
      factor[i] = mul_mod(s, ppow[i], M);
    }
    mul_trunc(R, factor, M);
  }
  return R;
}

// Π_{m<n} Q_level(m) with Q_0 the given polynomial and Q_{l+1} the
// contraction of Q_l; the contractions depend on nothing but Q, p and M, so
// every factorial of one binomial shares them through `levels`.
std::expected<std::uint64_t, Err> level_product(std::vector<Words>& levels, std::size_t level, std::uint64_t n,
                                                std::uint64_t p, std::uint64_t M) {
  const Words& q = levels[level];
  if (n == 0 || q.empty()) return n == 0 ? 1 % M : 0;
  if (q.size() == 1) return pow_mod(q[0], n, M);
  if (n <= 64 || p >= n) {
    std::uint64_t v = 1 % M;
    for (std::uint64_t m = 0; m < n; ++m) {
      if (!charge(m)) return stopped();
      v = mul_mod(v, horner(q, m % M, M), M);
    }
    return v;
  }
  if (levels.size() == level + 1) {
    auto next = contract(q, p, M);
    if (!next) return std::unexpected(std::move(next.error()));
    levels.push_back(std::move(*next));
  }
  auto d = level_product(levels, level + 1, n / p, p, M);
  if (!d) return d;
  const Words& here = levels[level];  // push_back may have moved it
  std::uint64_t v = *d;
  const std::uint64_t base = p * (n / p);
  for (std::uint64_t l = 0; l < n % p; ++l) {
    if (!charge(l)) return stopped();
    v = mul_mod(v, horner(here, (base + l) % M, M), M);
  }
  return v;
}

// F(N): the product of the integers 1..N not divisible by p, mod M.
std::expected<std::uint64_t, Err> p_free_part(BlockTable& t, std::uint64_t N) {
  const std::uint64_t reduced = N % t.M, e = reduced / t.p, r = reduced % t.p;
  auto f = level_product(t.levels, 0, e, t.p, t.M);
  if (!f) return f;
  std::uint64_t v = *f;
  for (std::uint64_t i = 1; i <= r; ++i) {
    if (!charge(i)) return stopped();
    v = mul_mod(v, (t.p * e + i) % t.M, t.M);
  }
  if ((N / t.M) % 2 == 1) v = mul_mod(v, t.sign, t.M);
  return v;
}

// binomial(a, b) = Π_{i=1}^{m} (a − m + i)/i with m = min(b, a − b), the
// powers of p split off each factor (they add up to h, known already).
std::expected<std::uint64_t, Err> direct_binomial(std::uint64_t a, std::uint64_t m, std::uint64_t h,
                                                  std::uint64_t p, std::uint64_t M) {
  std::uint64_t U = 1 % M, W = 1 % M;
  for (std::uint64_t i = 1; i <= m; ++i) {
    if (!charge(i)) return stopped();
    std::uint64_t x = a - m + i, y = i;
    while (x % p == 0) x /= p;
    while (y % p == 0) y /= p;
    U = mul_mod(U, x % M, M);
    W = mul_mod(W, y % M, M);
  }
  return mul_mod(mul_mod(pow_mod(p, h, M), U, M), inverse_mod(W, M), M);
}

}  // namespace

std::expected<std::uint64_t, ModularRecurrenceError> p_free_factorial(std::span<const std::uint64_t> q,
                                                                      std::uint64_t n, std::uint64_t p,
                                                                      std::uint64_t M) {
  std::vector<Words> levels{Words(q.begin(), q.end())};
  return level_product(levels, 0, n, p, M);
}

std::expected<std::uint64_t, ModularRecurrenceError> binomial_mod(std::uint64_t a, __int128 b, std::uint64_t p,
                                                                  std::uint32_t k) {
  if (k == 0)
    return std::unexpected(Err(UnsupportedModulus{"precision k must be at least 1; p^0 = 1 has one residue and says nothing"}));
  if (!is_prime_u64(p))
    return std::unexpected(Err(UnsupportedModulus{fmt::format("{} is not prime; binomial_mod needs a prime power modulus", p)}));
  const std::uint64_t M = prime_power(p, k);
  if (M == 0)
    return std::unexpected(Err(UnsupportedModulus{fmt::format(
        "{}^{} does not fit the machine-word backend, whose ceiling is 2^62; reduce k, or use a smaller prime", p,
        k)}));
  if (b < 0 || b > static_cast<__int128>(a)) return 0;
  const std::uint64_t bb = static_cast<std::uint64_t>(b), g = a - bb;
  // Kummer: v_p(binomial(a, b)) is the number of carries adding b and a − b in base p.
  std::uint64_t h = 0;
  for (unsigned __int128 pi = p; pi <= a; pi *= p) {
    const std::uint64_t w = static_cast<std::uint64_t>(pi);
    h += a / w - bb / w - g / w;
    if (h >= k) return 0;
  }
  std::uint64_t digits = 1;
  for (std::uint64_t x = a / p; x > 0; x /= p) ++digits;
  const unsigned __int128 cost =
      static_cast<unsigned __int128>(p) * k * (digits + static_cast<unsigned __int128>(k) * k);
  if (cost > kWorkBudget) {
    const auto shown = cost > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(cost);
    return std::unexpected(Err(WorkLimitExceeded{fmt::format(
        "binomial({}, {}) mod {}^{} needs about {} unit operations, past the budget of {}; the cost is O(p·k³), so "
        "lower k or p",
        a, bb, p, k, shown, kWorkBudget)}));
  }
  // Few factors: multiply them out rather than build the table.
  if (const std::uint64_t m = std::min(bb, g); m <= std::max<std::uint64_t>(64, static_cast<std::uint64_t>(cost)))
    return direct_binomial(a, m, h, p, M);
  auto table = block_table(p, k, M);
  if (!table) return std::unexpected(std::move(table.error()));
  std::uint64_t U = 1 % M, W = 1 % M;
  for (std::uint64_t t = a, v = bb, r = g;; t /= p, v /= p, r /= p) {
    auto ft = p_free_part(*table, t);
    if (!ft) return ft;
    auto fv = p_free_part(*table, v);
    if (!fv) return fv;
    auto fr = p_free_part(*table, r);
    if (!fr) return fr;
    U = mul_mod(U, *ft, M);
    W = mul_mod(W, mul_mod(*fv, *fr, M), M);
    if (t == 0) break;
  }
  const std::uint64_t w_inv = inverse_mod(W, M);
  if (w_inv == 0 && M > 1)
    return std::unexpected(Err(NotPAdicallyDetermined{fmt::format(
        "the p-free part of a factorial came out non-invertible mod {}^{}; this is an internal invariant violation, "
        "please report binomial({}, {}) mod {}^{}",
        p, k, a, bb, p, k)}));
  return mul_mod(mul_mod(pow_mod(p, h, M), U, M), w_inv, M);
}

}  // namespace vantorel::modular
