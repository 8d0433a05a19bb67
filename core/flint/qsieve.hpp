#pragma once
// The self-initialising quadratic sieve of factor_integer: its entry point
// and the pieces its three files share (set-up, sieving, linear algebra).
//
// A relation is (A·x + B)² ≡ A·Q(x) (mod n) with A·Q(x) factored over the
// factor base, apart from at most one large prime; two relations with the
// same large prime multiply into one whose large prime is squared.
#include <flint/fmpz.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/flint/integer.hpp"

namespace vantorel::flint::qs {

enum class Outcome : std::uint8_t { found, stopped, failed };

// A proper factor f of the odd composite n, which is no perfect power and has
// no prime factor below the trial-division bound. `stop` is asked between
// sieve blocks; when it says yes the sieve gives up with `stopped`.
Outcome split(fmpz_t f, const fmpz_t n, const std::function<bool()>& stop);

// ---- shared by the sieve's files ------------------------------------------

struct Params {
  std::uint32_t primes;     // size of the factor base
  std::uint32_t half;       // the sieve interval is [-half, half)
  std::uint32_t lp_mult;    // large primes up to lp_mult times the largest base prime
  std::uint32_t small_cut;  // primes below this are not sieved, only divided
  double slack;             // bits below log2 |Q| still worth dividing
};
Params params_for(const fmpz_t n);

struct FactorBase {
  std::uint32_t k = 1;             // multiplier: the sieve factors k·n
  std::vector<std::uint32_t> p;    // the primes, increasing, 2 first
  std::vector<std::uint32_t> root; // a square root of k·n modulo p
  std::vector<std::uint8_t> logp;  // round(log2 p)
  std::uint32_t first_sieved = 0;  // index of the first sieved prime
};

// Chooses the multiplier and builds the base of `count` primes. A base
// prime that divides n is returned in `f` (true); otherwise false.
bool build_factor_base(FactorBase& fb, fmpz_t f, const fmpz_t n, std::uint32_t count);

// One relation or a pair of them. Row 0 is the sign, row j + 1 the base
// prime j; a row occurs once per power of its prime.
struct Relation {
  Fmpz y;                        // the product of the A·x + B, reduced mod n
  std::vector<std::uint32_t> rows;
  std::uint64_t large = 1;       // its square divides the value of a pair
};

// A proper factor of n from the relations (true), or false when every
// dependency they give is trivial.
bool combine(fmpz_t f, const fmpz_t n, const FactorBase& fb, const std::vector<Relation>& rels);

}  // namespace vantorel::flint::qs
