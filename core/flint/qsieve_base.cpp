// The sieve's set-up: parameters by size, the multiplier and the factor base.
#include <flint/ulong_extras.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/flint/qsieve.hpp"

namespace vantorel::flint::qs {
namespace {

// Tuned by timing balanced semiprimes; values between rows are interpolated.
struct ParamRow {
  double digits;
  double primes, half, lp_mult, small_cut, slack;
};
constexpr ParamRow kTable[] = {
    {18, 45, 2048, 20, 5, 2.0},        {20, 50, 3072, 20, 5, 2.0},
    {22, 70, 4096, 25, 7, 2.5},        {26, 110, 6144, 30, 11, 3.0},
    {30, 180, 10240, 40, 17, 4.0},     {35, 300, 16384, 60, 23, 6.0},
    {40, 500, 16384, 100, 29, 8.0},    {45, 1000, 32768, 150, 37, 8.5},
    {50, 1400, 65536, 200, 41, 9.0},
    {55, 2600, 65536, 300, 43, 10.5},  {60, 4500, 57344, 400, 47, 12.0},
    {66, 7000, 65536, 500, 53, 12.5},  {72, 10000, 98304, 600, 59, 13.0},
    {80, 15000, 131072, 700, 61, 13.5},
};

// Odd square-free multipliers tried.
constexpr std::uint32_t kMultipliers[] = {1,  3,  5,  7,  11, 13, 15, 17, 19, 21, 23, 29, 31, 33,
                                          35, 37, 39, 41, 43, 47, 51, 53, 55, 57, 59, 61, 65, 67,
                                          69, 71, 73, 77, 79, 83, 85, 87, 89, 91, 93, 95, 97};

// Knuth and Schroeppel's estimate of how much smoother values of x² − k·n
// are on average than random ones, minus the cost of the larger k·n.
constexpr int kScorePrimes = 120;
constexpr std::size_t kCount = std::size(kMultipliers);

// (k | p) for every multiplier k and odd prime p scored, computed once.
const std::array<std::array<std::int8_t, kScorePrimes>, kCount>& multiplier_symbols() {
  static const auto table = [] {
    std::array<std::array<std::int8_t, kScorePrimes>, kCount> t{};
    const ulong* primes = n_primes_arr_readonly(kScorePrimes);
    for (std::size_t m = 0; m < kCount; ++m)
      for (int i = 1; i < kScorePrimes; ++i)
        t[m][i] = static_cast<std::int8_t>(n_jacobi_unsigned(kMultipliers[m] % primes[i], primes[i]));
    return t;
  }();
  return table;
}

std::uint32_t choose_multiplier(const fmpz_t n) {
  const ulong* primes = n_primes_arr_readonly(kScorePrimes);
  const auto& symbols = multiplier_symbols();
  double weight[kScorePrimes];
  int n_symbol[kScorePrimes];
  for (int i = 1; i < kScorePrimes; ++i) {
    weight[i] = std::log(static_cast<double>(primes[i]));
    n_symbol[i] = n_jacobi_unsigned(fmpz_fdiv_ui(n, primes[i]), primes[i]);
  }
  double best = -1e300;
  std::uint32_t best_k = 1;
  const ulong n8 = fmpz_fdiv_ui(n, 8);
  for (std::size_t m = 0; m < kCount; ++m) {
    const std::uint32_t k = kMultipliers[m];
    double score = -0.5 * std::log(static_cast<double>(k));
    switch ((n8 * k) % 8) {
      case 1: score += 2 * std::log(2.0); break;
      case 5: score += std::log(2.0); break;
      default: score += 0.5 * std::log(2.0); break;
    }
    for (int i = 1; i < kScorePrimes; ++i) {
      const auto p = static_cast<double>(primes[i]);
      if (symbols[m][i] == 0) score += weight[i] / p;
      else if (symbols[m][i] * n_symbol[i] == 1) score += 2 * weight[i] / (p - 1);
    }
    if (score > best) {
      best = score;
      best_k = k;
    }
  }
  return best_k;
}

// A square root of the quadratic residue a modulo the odd prime p, by
// Tonelli and Shanks.
ulong sqrt_mod(ulong a, ulong p) {
  if (a == 0) return 0;
  const ulong pinv = n_preinvert_limb(p);
  if (p % 4 == 3) return n_powmod2_preinv(a, (p + 1) / 4, p, pinv);
  ulong q = p - 1;
  int s = 0;
  while ((q & 1) == 0) {
    q >>= 1;
    ++s;
  }
  ulong z = 2;
  while (n_jacobi_unsigned(z, p) != -1) ++z;
  ulong c = n_powmod2_preinv(z, q, p, pinv);
  ulong r = n_powmod2_preinv(a, (q + 1) / 2, p, pinv);
  ulong t = n_powmod2_preinv(a, q, p, pinv);
  int m = s;
  while (t != 1) {
    int i = 0;
    for (ulong t2 = t; t2 != 1; t2 = n_mulmod2_preinv(t2, t2, p, pinv)) ++i;
    ulong b = c;
    for (int j = 0; j < m - i - 1; ++j) b = n_mulmod2_preinv(b, b, p, pinv);
    r = n_mulmod2_preinv(r, b, p, pinv);
    c = n_mulmod2_preinv(b, b, p, pinv);
    t = n_mulmod2_preinv(t, c, p, pinv);
    m = i;
  }
  return r;
}

}  // namespace

Params params_for(const fmpz_t n) {
  const double d = static_cast<double>(fmpz_sizeinbase(n, 10));
  constexpr std::size_t rows = std::size(kTable);
  ParamRow r = kTable[0];
  if (d >= kTable[rows - 1].digits) {
    r = kTable[rows - 1];
  } else if (d > kTable[0].digits) {
    std::size_t i = 1;
    while (kTable[i].digits < d) ++i;
    const ParamRow& a = kTable[i - 1];
    const ParamRow& b = kTable[i];
    const double t = (d - a.digits) / (b.digits - a.digits);
    auto mix = [t](double x, double y) { return x + t * (y - x); };
    r = {d, mix(a.primes, b.primes), mix(a.half, b.half), mix(a.lp_mult, b.lp_mult), a.small_cut, mix(a.slack, b.slack)};
  }
  // A multiple of 64 keeps the scan of the sieve in whole words.
  const auto half = static_cast<std::uint32_t>(r.half) / 64 * 64;
  return {static_cast<std::uint32_t>(r.primes), std::max<std::uint32_t>(half, 64),
          static_cast<std::uint32_t>(r.lp_mult), static_cast<std::uint32_t>(r.small_cut), r.slack};
}

bool build_factor_base(FactorBase& fb, fmpz_t f, const fmpz_t n, std::uint32_t count) {
  fb.k = choose_multiplier(n);
  fb.p.assign(1, 2);
  fb.root.assign(1, 1);  // k·n is odd
  fb.logp.assign(1, 1);
  fb.first_sieved = 0;
  Fmpz kn;
  fmpz_mul_ui(kn.get(), n, fb.k);
  n_primes_t it;
  n_primes_init(it);
  n_primes_next(it);  // 2
  while (fb.p.size() < count) {
    const ulong p = n_primes_next(it);
    const ulong r = fmpz_fdiv_ui(kn.get(), p);
    if (r == 0 && fb.k % p != 0) {  // p divides n
      fmpz_set_ui(f, p);
      n_primes_clear(it);
      return true;
    }
    if (r != 0 && n_jacobi_unsigned(r, p) != 1) continue;
    fb.p.push_back(static_cast<std::uint32_t>(p));
    fb.root.push_back(static_cast<std::uint32_t>(sqrt_mod(r, p)));
    fb.logp.push_back(static_cast<std::uint8_t>(std::lround(std::log2(static_cast<double>(p)))));
  }
  n_primes_clear(it);
  return false;
}

}  // namespace vantorel::flint::qs
