#pragma once
// The self-initialising quadratic sieve of factor_integer: its entry point
// and the pieces its three files share (set-up, sieving, linear algebra).
//
// A relation is (A·x + B)² ≡ A·Q(x) (mod n) with A·Q(x) factored over the
// factor base, apart from one or two large primes. Relations whose large
// primes close a cycle in the graph with an edge p–q per relation (p–1 for
// one large prime) multiply into one in which every large prime is squared.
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
  double dlp_bits;          // cofactors of two large primes up to 2^dlp_bits (0: none kept)
  std::uint32_t small_cut;  // primes below this are not sieved, only divided
  double slack;             // bits below log2 |Q| still worth dividing
};
Params params_for(const fmpz_t n);

// What the relations of the last combination were made of.
struct Counts {
  std::size_t full = 0;        // relations without large primes
  std::size_t one_large = 0;   // kept relations with one large prime
  std::size_t two_large = 0;   // ... and with two
  std::size_t cycles = 0;      // relations made from cycles
  std::size_t cycles_with_two = 0;  // those using a relation with two large primes
};

// split with the parameters given (`params_for` is what split uses).
Outcome split_with(fmpz_t f, const fmpz_t n, const Params& prm, const std::function<bool()>& stop,
                   Counts* counts = nullptr);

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

// One relation or the product of a cycle of them. Row 0 is the sign, row
// j + 1 the base prime j; a row occurs once per power of its prime.
struct Relation {
  Fmpz y{1};                     // the product of the A·x + B, reduced mod n
  std::vector<std::uint32_t> rows;
  Fmpz large{1};                 // its square is the large-prime part of the value
};

// The relations with large primes, as edges of the graph on the large
// primes and 1. A union-find forest counts the independent cycles as edges
// arrive; the cycles themselves are only built when the relations are used.
class LargePrimeGraph {
 public:
  // Keeps rel, whose value has the large primes p and q (q = 1 when it has
  // one).
  void add(Relation rel, std::uint64_t p, std::uint64_t q);
  std::size_t two_large() const { return two_large_; }
  std::size_t cycles() const { return cycles_; }
  std::size_t edges() const { return edges_.size(); }
  // Appends one relation per independent cycle, its large part the product
  // of the cycle's primes; returns how many of them use an edge between two
  // large primes.
  std::size_t combine_cycles(std::vector<Relation>& out, const fmpz_t n) const;

 private:
  struct Edge {
    std::uint32_t u, v;
    Relation rel;
  };
  std::uint32_t vertex(std::uint64_t prime);
  std::uint32_t find(std::uint32_t v);

  // The vertex of each prime, by open addressing (0 marks a free slot): a
  // sieve meets tens of thousands of large primes, and a node per prime
  // would cost an allocation each.
  std::vector<std::uint64_t> slot_prime_ = std::vector<std::uint64_t>(1024, 0);
  std::vector<std::uint32_t> slot_vertex_ = std::vector<std::uint32_t>(1024, 0);
  std::vector<std::uint64_t> prime_;  // of each vertex
  std::vector<std::uint32_t> parent_;
  std::vector<Edge> edges_;
  std::size_t cycles_ = 0, two_large_ = 0;
};

// A proper factor of n from the relations (true), or false when every
// dependency they give is trivial.
bool combine(fmpz_t f, const fmpz_t n, const FactorBase& fb, const std::vector<Relation>& rels);

}  // namespace vantorel::flint::qs
