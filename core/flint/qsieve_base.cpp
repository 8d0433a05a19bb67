// The sieve's set-up: parameters by size, the multiplier and the factor base.
#include <flint/ulong_extras.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/flint/qsieve.hpp"
#include "core/flint/small_primes.hpp"

namespace vantorel::flint::qs {
namespace {

// Tuned by timing balanced semiprimes; values between rows are interpolated.
// Relations with two large primes pay from 60 digits on; below, the extra
// cofactors cost about what their cycles save.
struct ParamRow {
  double digits;
  double primes, half, lp_mult, dlp_bits, small_cut, slack;
};
constexpr ParamRow kTable[] = {
    {18, 45, 2048, 20, 0, 5, 2.0},        {20, 50, 3072, 20, 0, 5, 2.0},
    {22, 70, 4096, 25, 0, 7, 2.5},        {26, 110, 6144, 30, 0, 11, 3.0},
    {30, 180, 10240, 40, 0, 17, 4.0},     {35, 300, 16384, 60, 0, 23, 6.0},
    {40, 500, 16384, 100, 0, 29, 8.0},    {45, 1000, 32768, 150, 0, 37, 8.5},
    {50, 1400, 40960, 200, 0, 41, 12.0},
    {55, 2600, 49152, 300, 0, 43, 13.5},  {60, 4500, 57344, 400, 44, 47, 15.5},
    {66, 7000, 65536, 500, 47, 53, 16.0},  {72, 10000, 98304, 600, 50, 59, 16.5},
    {80, 15000, 131072, 700, 53, 61, 17.0},
};

// Odd square-free multipliers tried.
constexpr std::uint32_t kMultipliers[] = {1,  3,  5,  7,  11, 13, 15, 17, 19, 21, 23, 29, 31, 33,
                                          35, 37, 39, 41, 43, 47, 51, 53, 55, 57, 59, 61, 65, 67,
                                          69, 71, 73, 77, 79, 83, 85, 87, 89, 91, 93, 95, 97};

// Knuth and Schroeppel's estimate of how much smoother values of x² − k·n
// are on average than random ones, minus the cost of the larger k·n.
constexpr int kScorePrimes = 120;
constexpr std::size_t kCount = std::size(kMultipliers);

constexpr int jacobi(std::uint32_t a, std::uint32_t m) {
  int t = 1;
  a %= m;
  while (a != 0) {
    while (a % 2 == 0) {
      a /= 2;
      if (m % 8 == 3 || m % 8 == 5) t = -t;
    }
    std::swap(a, m);
    if (a % 4 == 3 && m % 4 == 3) t = -t;
    a %= m;
  }
  return m == 1 ? t : 0;
}

// (k | p) for every multiplier k and odd prime p scored, built by the compiler.
constexpr auto kSymbols = [] {
  std::array<std::array<std::int8_t, kScorePrimes>, kCount> t{};
  for (std::size_t m = 0; m < kCount; ++m)
    for (int i = 1; i < kScorePrimes; ++i)
      t[m][i] = static_cast<std::int8_t>(jacobi(kMultipliers[m], small_primes::kPrimes[i]));
  return t;
}();

std::uint32_t choose_multiplier(const fmpz_t n) {
  // With g(p) = 2·log p / (p − 1), a prime p adds log p / p to the score of
  // k when it divides k, and g(p) when (k·n | p) = 1, that is
  // g(p)/2 + (k | p)·(n | p)·g(p)/2: all but the last term is fixed per k.
  struct Tables {
    std::array<double, kCount> fixed{};
    std::array<std::array<double, kScorePrimes>, kCount> symbol{};
    std::array<double, kScorePrimes> half_gain{};
  };
  static const Tables tables = [] {
    Tables t;
    for (int i = 1; i < kScorePrimes; ++i) {
      const double p = small_primes::kPrimes[i];
      t.half_gain[i] = std::log(p) / (p - 1);
    }
    for (std::size_t m = 0; m < kCount; ++m) {
      t.fixed[m] = -0.5 * std::log(static_cast<double>(kMultipliers[m]));
      for (int i = 1; i < kScorePrimes; ++i) {
        const double p = small_primes::kPrimes[i];
        t.symbol[m][i] = kSymbols[m][i];
        t.fixed[m] += kSymbols[m][i] == 0 ? std::log(p) / p : t.half_gain[i];
      }
    }
    return t;
  }();
  double weight[kScorePrimes] = {};
  for (int i = 1; i < kScorePrimes; ++i) {
    const std::uint32_t p = small_primes::kPrimes[i];
    weight[i] = jacobi(static_cast<std::uint32_t>(fmpz_fdiv_ui(n, p)), p) * tables.half_gain[i];
  }
  double best = -1e300;
  std::uint32_t best_k = 1;
  const ulong n8 = fmpz_fdiv_ui(n, 8);
  for (std::size_t m = 0; m < kCount; ++m) {
    const std::uint32_t k = kMultipliers[m];
    double score = tables.fixed[m];
    switch ((n8 * k) % 8) {
      case 1: score += 2 * std::log(2.0); break;
      case 5: score += std::log(2.0); break;
      default: score += 0.5 * std::log(2.0); break;
    }
    const double* sym = tables.symbol[m].data();
    for (int i = 1; i < kScorePrimes; ++i) score += sym[i] * weight[i];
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
    r = {d, mix(a.primes, b.primes), mix(a.half, b.half), mix(a.lp_mult, b.lp_mult), mix(a.dlp_bits, b.dlp_bits),
         a.small_cut, mix(a.slack, b.slack)};
  }
#ifdef QS_TUNE
  if (const char* e = getenv("QS_PM")) r.primes *= atof(e);
  if (const char* e = getenv("QS_HM")) r.half *= atof(e);
  if (const char* e = getenv("QS_LM")) r.lp_mult *= atof(e);
  if (const char* e = getenv("QS_SL")) r.slack += atof(e);
  if (const char* e = getenv("QS_SC")) r.small_cut = atof(e);
  if (const char* e = getenv("QS_DLP")) r.dlp_bits = atof(e);
#endif
  // A multiple of 64 keeps the scan of the sieve in whole words.
  const auto half = static_cast<std::uint32_t>(r.half) / 64 * 64;
  // Bucket hits carry the base index in 16 bits.
  return {static_cast<std::uint32_t>(std::min(r.primes, 65535.0)), std::max<std::uint32_t>(half, 64),
          static_cast<std::uint32_t>(r.lp_mult), r.dlp_bits, static_cast<std::uint32_t>(r.small_cut), r.slack};
}

bool build_factor_base(FactorBase& fb, fmpz_t f, const fmpz_t n, std::uint32_t count) {
  fb.k = choose_multiplier(n);
  fb.p.assign(1, 2);
  fb.root.assign(1, 1);  // k·n is odd
  fb.logp.assign(1, 1);
  fb.first_sieved = 0;
  Fmpz kn;
  fmpz_mul_ui(kn.get(), n, fb.k);
  // The compiler's table first; FLINT's iterator only for the largest bases.
  std::size_t next = 1;
  n_primes_t it;
  bool iterating = false;
  bool found = false;
  while (fb.p.size() < count) {
    ulong p;
    if (next < small_primes::kCount) {
      p = small_primes::kPrimes[next++];
    } else {
      if (!iterating) {
        n_primes_init(it);
        n_primes_jump_after(it, small_primes::kBelow);
        iterating = true;
      }
      p = n_primes_next(it);
    }
    const ulong r = fmpz_fdiv_ui(kn.get(), p);
    if (r == 0 && fb.k % p != 0) {  // p divides n
      fmpz_set_ui(f, p);
      found = true;
      break;
    }
    if (r != 0 && n_jacobi_unsigned(r, p) != 1) continue;
    fb.p.push_back(static_cast<std::uint32_t>(p));
    fb.root.push_back(static_cast<std::uint32_t>(sqrt_mod(r, p)));
    fb.logp.push_back(static_cast<std::uint8_t>(std::lround(std::log2(static_cast<double>(p)))));
  }
  if (iterating) n_primes_clear(it);
  return found;
}

}  // namespace vantorel::flint::qs
