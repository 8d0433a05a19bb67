// Integer factorisation dispatched by the size of what is left.
//
// fmpz_factor spends its ECM effort on small factors before the quadratic
// sieve whatever the input, and its sieve carries a fixed cost that
// dominates below about 30 digits. Here the small primes go by trial
// division; a composite cofactor is first tried with staged ECM, each stage
// sized for factors that the cofactor can still hold, and only cofactors too
// large for ECM to pay off go to our own quadratic sieve (FLINT's if ours
// fails). Every prime in the answer is proved; should a proof or a method
// fail, fmpz_factor answers as before.
#include "core/flint/integer_factor.hpp"

#include "core/flint/ecm.hpp"
#include "core/flint/jacobi_proof.hpp"
#include "core/flint/qsieve.hpp"
#include "core/flint/small_primes.hpp"

#include <flint/aprcl.h>
#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>
#include <flint/qsieve.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantorel::flint {
namespace {


// One ECM stage: bounds for factors of up to `digits` digits.
struct EcmStage {
  int digits;
  ulong curves, b1, b2;
};
constexpr EcmStage kStages[] = {
    {8, 20, 150, 7500},      {10, 30, 300, 20000},     {12, 40, 700, 50000},
    {15, 80, 2000, 150000},  {18, 150, 5000, 500000},  {20, 200, 11000, 1100000},
};

// Cofactors of at least this many digits go to the sieve once the ECM
// stages that fit its budget found nothing: for balanced factors the sieve
// is faster than ECM and than the word factoriser from here on.
constexpr int kSieveDigits = 17;

// ECM before the sieve spends at most this share of the sieve's expected
// time: a balanced number pays it for nothing, and a number with a factor
// of up to a quarter of its digits is usually split within it. The sieve
// takes about 2.4 ms at 30 digits and 11.5 times as long every 10 digits
// more; a curve costs about (16·b1 + 2·primes up to b2) products of
// residues of w words, each about w² · 4.5 ns (measured on 2 to 4 words).
constexpr double kEcmShare = 0.12;
double sieve_ms(int digits) { return 2.4 * std::pow(11.5, (digits - 30) / 10.0); }
double curve_ms(const EcmStage& s, int words) {
  const double b2 = static_cast<double>(s.b2), products = 16.0 * static_cast<double>(s.b1) + 2.0 * b2 / std::log(b2);
  return products * static_cast<double>(words * words) * 4.5e-6;
}
constexpr ulong kSieveWord = 10'000'000'000'000'000ULL;  // the smallest 17-digit number

struct Pending {
  Fmpz value;
  std::uint64_t exp;
};

int digits_of(const fmpz_t n) { return static_cast<int>(fmpz_sizeinbase(n, 10)); }

// Curves per ECM call: the stop is asked between calls, so a stage of a
// large cofactor does not hold a stop for seconds.
constexpr ulong kCurvesPerCall = 4;

// A proper factor of the composite, non-power n found by ECM (`found`), or
// none (`failed`), or `stopped` when `stop` said so between curves.
qs::Outcome split_small(fmpz_t f, fmpz_t n, flint_rand_t state, const std::function<bool()>& stop) {
  const int d = digits_of(n);
  const int words = static_cast<int>((fmpz_bits(n) + 63) / 64);
  double budget = kEcmShare * sieve_ms(d);
  for (const EcmStage& s : kStages) {
    if (2 * s.digits > d + 1) break;  // no factor that large is left to find
    const double cost = curve_ms(s, words);
    const auto total = std::min<ulong>(s.curves, static_cast<ulong>(budget / cost));
    if (total == 0) break;
    budget -= static_cast<double>(total) * cost;
    for (ulong done = 0; done < total; done += kCurvesPerCall) {
      if (stop && stop()) return qs::Outcome::stopped;
      if (ecm_split(f, n, std::min(kCurvesPerCall, total - done), s.b1, s.b2, state)) return qs::Outcome::found;
    }
  }
  return qs::Outcome::failed;
}

// Factors of n by FLINT's sieve (not necessarily prime); false when it gave none.
bool split_flint_sieve(std::vector<Fmpz>& parts, fmpz_t n) {
  fmpz_factor_t fac;
  fmpz_factor_init(fac);
  qsieve_factor(fac, n);
  bool ok = fac->num > 0;
  for (slong i = 0; i < fac->num; ++i) {
    if (fmpz_cmp(fac->p + i, n) == 0 || fmpz_cmp_ui(fac->p + i, 1) <= 0) ok = false;
    for (ulong e = 0; e < fac->exp[i]; ++e) {
      Fmpz p;
      fmpz_set(p.get(), fac->p + i);
      parts.push_back(std::move(p));
    }
  }
  fmpz_factor_clear(fac);
  return ok;
}

// Divides the primes of the trial table (those below 27,450) out of m > 0,
// reporting each with its exponent.
template <class Found>
void trial_divide(Fmpz& m, Found&& found) {
  namespace sp = small_primes;
  if (fmpz_is_zero(m.get())) return;  // every prime divides it: nothing to report
  if (const ulong e = fmpz_val2(m.get()); e > 0) {
    fmpz_fdiv_q_2exp(m.get(), m.get(), e);
    found(2, e);
  }
  std::uint32_t limbs[sp::kFoldLimbs];
  int count = 0;
  // m in 32-bit limbs, low first; false when it has too many to fold.
  auto split = [&] {
    const slong words = static_cast<slong>(fmpz_size(m.get()));
    if (2 * words > sp::kFoldLimbs) return false;
    ulong w[sp::kFoldLimbs / 2] = {};
    fmpz_get_ui_array(w, std::max<slong>(words, 1), m.get());
    count = static_cast<int>(2 * std::max<slong>(words, 1));
    for (int i = 0; i < count; ++i) limbs[i] = static_cast<std::uint32_t>(w[i / 2] >> (32 * (i % 2)));
    return true;
  };
  bool folded = split();
  for (std::size_t j = 1; j < sp::kTrialCount && !fmpz_is_one(m.get()); ++j) {
    const ulong p = sp::kPrimes[j];
    bool divides;
    if (folded) {
      const sp::Divisor& d = sp::kDivisors[j];
      std::uint64_t s = 0;
      for (int i = 0; i < count; ++i) s += std::uint64_t{limbs[i]} * d.pow[i];
      divides = s * d.inv <= d.lim;
    } else {
      divides = fmpz_fdiv_ui(m.get(), p) == 0;
    }
    if (!divides) continue;
    std::uint64_t e = 0;
    while (fmpz_fdiv_ui(m.get(), p) == 0) {
      fmpz_divexact_ui(m.get(), m.get(), p);
      ++e;
    }
    if (e == 0) continue;
    found(p, e);
    folded = split();
  }
}

// The proof for an n that passed a Baillie–PSW test. Up to about 90 bits
// fmpz_is_prime settles n in microseconds. Above it, fmpz_is_prime first
// spends a good part of its time factoring n − 1 and n + 1 for a Pocklington
// or Morrison proof, which rarely succeeds for a large prime, before it falls
// back to the Jacobi-sum test: that test runs straight away here, first with
// our word arithmetic for its powerings, then (should that not prove n) as
// FLINT runs it. Only a status other than proved prime or proved composite
// goes back to fmpz_is_prime.
bool prove_probable_prime(const fmpz_t n) {
  if (fmpz_bits(n) <= 90) return fmpz_is_prime(n) == 1;
  aprcl_config config;
  aprcl_config_jacobi_init(config, n);
  primality_test_status status = jacobi_sum_proof(n, config);
  if (status != PRIME) status = _aprcl_is_prime_jacobi(n, config);
  aprcl_config_jacobi_clear(config);
  if (status == PRIME) return true;
  if (status == COMPOSITE) return false;
  return fmpz_is_prime(n) == 1;
}

enum class Dispatch : std::uint8_t { done, failed, stopped };

// The prime factorisation in `out`; `failed` when a method failed or a
// prime could not be proved.
Dispatch factor_dispatched(IntegerFactors& out, const Fmpz& n, const std::function<bool()>& stop) {
  out.sign = fmpz_sgn(n.get()) < 0 ? -1 : 1;
  Fmpz m, q, r;
  fmpz_abs(m.get(), n.get());
  std::vector<std::pair<Fmpz, std::uint64_t>> primes;
  auto add_prime = [&](const fmpz_t p, std::uint64_t e) {
    Fmpz q;
    fmpz_set(q.get(), p);
    primes.emplace_back(std::move(q), e);
  };

  trial_divide(m, [&](ulong p, std::uint64_t e) {
    fmpz_set_ui(q.get(), p);
    add_prime(q.get(), e);
  });

  flint_rand_t state;
  flint_randinit(state);
  std::vector<Pending> work;
  if (!fmpz_is_one(m.get())) work.push_back({std::move(m), 1});
  Dispatch status = Dispatch::done;
  while (!work.empty() && status == Dispatch::done) {
    Pending c = std::move(work.back());
    work.pop_back();
    fmpz* v = c.value.get();
    if (fmpz_is_one(v)) continue;
    if (fmpz_abs_fits_ui(v) && n_is_prime(fmpz_get_ui(v))) {
      add_prime(v, c.exp);  // n_is_prime is a proof below 2^64
      continue;
    }
    if (fmpz_abs_fits_ui(v) && fmpz_get_ui(v) < kSieveWord) {
      n_factor_t f;
      n_factor_init(&f);
      n_factor(&f, fmpz_get_ui(v), 1);
      for (int i = 0; i < f.num; ++i) {
        fmpz_set_ui(q.get(), f.p[i]);
        add_prime(q.get(), c.exp * f.exp[i]);
      }
      continue;
    }
    if (fmpz_is_probabprime(v)) {
      add_prime(v, c.exp);
      continue;
    }
    if (const int k = fmpz_is_perfect_power(r.get(), v); k > 1) {
      work.push_back({std::move(r), c.exp * static_cast<std::uint64_t>(k)});
      r = Fmpz();
      continue;
    }
    qs::Outcome sieved = split_small(q.get(), v, state, stop);
    if (sieved == qs::Outcome::failed) sieved = qs::split(q.get(), v, stop);
    if (sieved == qs::Outcome::found) {
      Fmpz other;
      fmpz_divexact(other.get(), v, q.get());
      work.push_back({std::move(q), c.exp});
      work.push_back({std::move(other), c.exp});
      q = Fmpz();
      continue;
    }
    if (sieved == qs::Outcome::stopped) {
      status = Dispatch::stopped;
      break;
    }
    std::vector<Fmpz> parts;
    if (!split_flint_sieve(parts, v)) {
      status = Dispatch::failed;
      break;
    }
    for (Fmpz& p : parts) work.push_back({std::move(p), c.exp});
  }
  flint_randclear(state);
  if (status != Dispatch::done) return status;

  // The same prime can come from two cofactors: merge, then prove.
  std::sort(primes.begin(), primes.end(), [](const auto& a, const auto& b) { return fmpz_cmp(a.first.get(), b.first.get()) < 0; });
  for (auto& [p, e] : primes) {
    if (!out.factors.empty() && fmpz_equal(out.factors.back().first.get(), p.get())) {
      out.factors.back().second += e;
      continue;
    }
    // Every prime here passed fmpz_is_probabprime or is below 2^64.
    if (!prove_probable_prime(p.get())) return Dispatch::failed;
    out.factors.emplace_back(std::move(p), e);
  }
  return Dispatch::done;
}

IntegerFactors factor_flint(const Fmpz& n) {
  fmpz_factor_t fac;
  fmpz_factor_init(fac);
  fmpz_factor(fac, n.get());
  IntegerFactors out;
  out.sign = fac->sign;
  for (slong i = 0; i < fac->num; ++i) {
    Fmpz p;
    fmpz_set(p.get(), fac->p + i);
    out.factors.emplace_back(std::move(p), static_cast<std::uint64_t>(fac->exp[i]));
  }
  fmpz_factor_clear(fac);
  return out;
}

}  // namespace

bool is_proved_prime(const fmpz_t n) {
  // A failed Baillie–PSW test proves n composite at once; the proof could
  // search for minutes on a Carmichael number that is a strong pseudoprime
  // to base 2.
  if (fmpz_bits(n) > 64 && !fmpz_is_probabprime_BPSW(n)) return false;
  return prove_probable_prime(n);
}

std::optional<IntegerFactors> factor_integer(const Fmpz& n, const std::function<bool()>& stop) {
  IntegerFactors out;
  switch (factor_dispatched(out, n, stop)) {
    case Dispatch::done: return out;
    case Dispatch::stopped: return std::nullopt;
    case Dispatch::failed: break;
  }
  return factor_flint(n);
}

IntegerFactors factor_integer(const Fmpz& n) {
  return *factor_integer(n, [] { return false; });
}

}  // namespace vantorel::flint
