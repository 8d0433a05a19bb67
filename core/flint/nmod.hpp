#pragma once
// Factorisation of dense polynomials modulo a word-size prime (nmod_poly).
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vantorel::flint {

// True when p is prime (FLINT's n_is_prime; exact for 64-bit words).
bool is_prime_u64(std::uint64_t p);

// One monic irreducible factor: residues constant term first, one per degree.
struct NmodFactor {
  std::vector<std::uint64_t> coefficients;
  std::uint64_t multiplicity = 0;
};

// nmod_poly_factor of the polynomial with these residues (each < p, constant
// term first) modulo p, in FLINT's order; the leading coefficient FLINT
// returns is dropped. Precondition: p is prime (FLINT aborts the process on
// a composite modulus, so callers test first).
std::vector<NmodFactor> factor_mod_prime(std::span<const std::uint64_t> residues, std::uint64_t p);

}  // namespace vantorel::flint
