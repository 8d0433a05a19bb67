#pragma once
// Modular images of integer polynomials and the way back: MultiPolyFp (a
// sparse polynomial over F_p), reduction modulo a word-size prime, Chinese
// remaindering into the symmetric range, rational reconstruction, the
// Mignotte bound, lucky primes and a deterministic 64-bit primality test.
//
// All operations are pure functions of their arguments: no pool access, no
// shared state, no budget.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/poly/multipoly.hpp"

namespace vantorel {

// A sparse polynomial over F_p. Keys are taken as they come: reduction keeps
// the MultiPoly keys (no trailing zeros), Zippel interpolation builds one
// entry per variable; a missing trailing entry means exponent 0. No stored
// residue is 0 and every residue is below `modulus`.
struct MultiPolyFp {
  IdList vars;
  std::uint64_t modulus = 0;
  std::map<Exponents, std::uint64_t> terms;

  bool is_zero() const { return terms.empty(); }
  // The largest exponent sum over the terms; 0 for zero.
  std::uint32_t total_degree() const;
  // "3 + 1*x0*x1 (mod 7)": slots named by index; "0 (mod 7)" for zero.
  std::string to_string() const;
  bool operator==(const MultiPolyFp&) const = default;
};

class ModularError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Modular;
  enum class Kind : std::uint8_t { InvalidModulus, IncompatibleImages, NoImages, ReconstructionFailed };

  ModularError(Kind kind, std::uint64_t modulus = 0) : kind_(kind), modulus_(modulus) {}  // NOLINT(implicit)
  static ModularError invalid_modulus(std::uint64_t p) { return {Kind::InvalidModulus, p}; }
  Kind kind() const { return kind_; }
  std::uint64_t modulus() const { return modulus_; }
  std::string message() const;
  bool operator==(const ModularError&) const = default;

 private:
  Kind kind_;
  std::uint64_t modulus_;
};

namespace modular {

// Word arithmetic modulo m with 128-bit products (m > 0).
std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m);
std::uint64_t pow_mod(std::uint64_t b, std::uint64_t e, std::uint64_t m);

// Deterministic Miller–Rabin for 64-bit words.
bool is_prime_u64(std::uint64_t n);
// The residue of `value` modulo p in [0, p). p = 0 panics.
std::uint64_t to_u64(const BigInt& value, std::uint64_t p);

// Every coefficient reduced into [0, p), zero terms dropped; a p that is not
// prime fails with InvalidModulus.
std::expected<MultiPolyFp, ModularError> modular_reduce(const MultiPoly& poly, std::uint64_t p);

// Chinese remaindering of images paired with their primes, coefficients in
// the symmetric range. Each residue is reduced modulo its paired prime; a
// paired number that is not prime fails with InvalidModulus, a prime given
// twice or differing variable lists with IncompatibleImages, no images with
// NoImages.
std::expected<MultiPoly, ModularError> lift_crt(std::span<const std::pair<MultiPolyFp, std::uint64_t>> images);

// a/b = n (mod m) with |a|, b <= floor(sqrt(m/2)), b > 0 and gcd(b, m) = 1;
// absent when m < 2 or no such fraction exists.
std::optional<std::pair<BigInt, BigInt>> rational_reconstruction(const BigInt& n, const BigInt& m);

// 2^D · Σ|c| with D the total degree; 1 for zero.
BigInt mignotte_bound(const MultiPoly& poly);

}  // namespace modular

// The smallest prime up to 1,000,000 not in `used` that does not divide
// `avoid` (0: no constraint). None qualifies: a panic stop.
std::uint64_t select_lucky_prime(const BigInt& avoid, std::span<const std::uint64_t> used);

}  // namespace vantorel
