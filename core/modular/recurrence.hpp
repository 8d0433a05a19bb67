#pragma once
// P-recursive sequences modulo prime powers, and binomial coefficients
// modulo prime powers.
//
// A ModularRecurrence holds Σ_{i=0}^{J} a_i(n)·S(n+i) = b(n) with integer
// polynomial coefficients and J rational initial values; `evaluate` runs it
// forwards once modulo p^K on machine words and returns S(n) mod p^k at the
// requested indices. Steps whose leading coefficient p divides ("singular"
// steps) divide by a power of p: a cheap scan counts the p-adic digits they
// cost before the pass, K = k + that cost, and a step that leaves Z_p is
// refused rather than answered. Nothing about p is fixed at construction, so
// one value serves a sweep over primes.
//
// `binomial_mod` computes binomial(a, b) mod p^k from the p-free parts of
// the three factorials (Kummer's theorem for the power of p), at a cost near
// p·k³ word operations and logarithmic in a.
//
// Every modulus is at most 2^62 (sums of two residues fit a word) and every
// product goes through 128 bits. Both engines charge budget::check once per
// batch of work; a stop is parked in the thread's trip slot
// (budget::store_trip) and the call fails with WorkLimitExceeded, so callers
// at the boundary take the stop first.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/error_family.hpp"

namespace vantorel {

namespace modular_recurrence_error {
#define VANTOREL_TEXT_ERROR(Name)                         \
  struct Name {                                           \
    std::string text;                                     \
    auto fields() const { return std::tie(text); }        \
    bool operator==(const Name&) const = default;         \
  };
VANTOREL_TEXT_ERROR(UnsupportedModulus)
VANTOREL_TEXT_ERROR(NotPAdicallyDetermined)
VANTOREL_TEXT_ERROR(WorkLimitExceeded)
VANTOREL_TEXT_ERROR(InvalidInput)
#undef VANTOREL_TEXT_ERROR
}  // namespace modular_recurrence_error

#define VANTOREL_ERROR_TYPE ModularRecurrenceError
#define VANTOREL_ERROR_ROWS "core/common/errors_modular_recurrence.def"
#define VANTOREL_ERROR_NS modular_recurrence_error
#define VANTOREL_ERROR_FAMILY ModularRecurrence
#include "core/common/error_family_type.inc"
};

// The outcome of one evaluation, with the accounting that makes it
// trustworthy.
struct ModularEvaluation {
  std::vector<std::uint64_t> residues;       // S(n) mod p^k per requested index, in index order
  std::vector<std::int64_t> singular_indices;  // the first 64 singular steps n
  std::uint64_t prime = 0;
  std::uint64_t modulus = 0;                 // p^k
  std::uint64_t n_singular = 0;              // all singular steps
  std::uint64_t steps = 0;                   // forward steps run
  std::uint32_t precision = 0;               // k
  std::uint32_t working_precision = 0;       // K ≥ k; K − k digits went to singular steps
};

class ModularRecurrence {
 public:
  using Poly = std::vector<BigInt>;  // lowest degree first

  // Checks the shape: at least two coefficient polynomials, none empty, a
  // leading polynomial that is not zero, exactly J initial values, no zero
  // denominator (a negative one is moved to the numerator). InvalidInput
  // otherwise.
  static std::expected<ModularRecurrence, ModularRecurrenceError> create(
      std::vector<Poly> coeffs, Poly rhs, std::vector<std::pair<BigInt, BigInt>> initial, std::int64_t start);

  std::size_t order() const { return coeffs_.size() - 1; }
  // The largest (length − 1) over the coefficients and b; an empty b counts 0.
  std::uint64_t degree() const;
  bool is_homogeneous() const;
  const std::vector<Poly>& coeffs() const { return coeffs_; }
  const Poly& rhs() const { return rhs_; }
  const std::vector<std::pair<BigInt, BigInt>>& initial() const { return initial_; }
  std::int64_t start() const { return start_; }

  // S(n) mod p^k at each of the strictly increasing `indices`, from one
  // forward pass to the largest.
  std::expected<ModularEvaluation, ModularRecurrenceError> evaluate(std::span<const std::int64_t> indices,
                                                                    std::uint64_t p, std::uint32_t k) const;
  std::expected<std::uint64_t, ModularRecurrenceError> value_mod(std::int64_t n, std::uint64_t p,
                                                                 std::uint32_t k) const;

 private:
  std::vector<Poly> coeffs_;
  Poly rhs_;
  std::vector<std::pair<BigInt, BigInt>> initial_;
  std::int64_t start_ = 0;
};

namespace modular {

// x⁻¹ mod m by the extended Euclidean algorithm; 0 when gcd(x, m) ≠ 1
// (never a valid inverse for m > 1).
std::uint64_t inverse_mod(std::uint64_t x, std::uint64_t m);
// p^e exactly, or 0 when it exceeds 2^62.
std::uint64_t prime_power(std::uint64_t p, std::uint32_t e);

// binomial(a, b) mod p^k; 0 for b < 0 or b > a. UnsupportedModulus for
// k = 0, a p that is not prime or p^k > 2^62; WorkLimitExceeded when
// p·k·(digits of a + k²) exceeds 2^31.
std::expected<std::uint64_t, ModularRecurrenceError> binomial_mod(std::uint64_t a, __int128 b, std::uint64_t p,
                                                                  std::uint32_t k);

// Π_{m=0}^{n−1} Q(m) mod M for a polynomial Q of k coefficients whose
// coefficient j is divisible by p^j (so Q(m) mod M depends on m mod M and
// truncating above degree k − 1 is exact).
std::expected<std::uint64_t, ModularRecurrenceError> p_free_factorial(std::span<const std::uint64_t> q,
                                                                      std::uint64_t n, std::uint64_t p,
                                                                      std::uint64_t modulus);

}  // namespace modular

}  // namespace vantorel
