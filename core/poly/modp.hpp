#pragma once
// Factorisation of a dense integer polynomial modulo a word-size prime.
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "core/poly/errors.hpp"

namespace vantorel {

struct UniPolyFactorModP {
  // Monic irreducible factors (residues constant term first, one per degree)
  // with multiplicities, in FLINT's order. The leading coefficient of the
  // input is not part of the result.
  std::vector<std::pair<std::vector<std::uint64_t>, std::uint64_t>> factors;
  std::uint64_t modulus = 0;
};

namespace modular {

// Coefficients constant term first, each reduced into [0, m). A modulus
// below 2 fails with ModulusTooSmall; a composite one with ModulusNotPrime
// (FLINT's factorisation is defined for primes only and aborts otherwise).
// A zero or constant polynomial has no factors. A long polynomial is
// factored where a budget stop or a cancellation ends it: Stopped, with the
// stop parked in the budget's trip slot.
std::expected<UniPolyFactorModP, FactorError> factor_univariate_mod_p(
    std::span<const std::int64_t> coefficients, std::uint64_t modulus);

}  // namespace modular
}  // namespace vantorel
