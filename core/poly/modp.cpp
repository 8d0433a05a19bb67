#include "core/poly/modp.hpp"

#include "core/flint/nmod.hpp"

namespace vantorel::modular {

std::expected<UniPolyFactorModP, FactorError> factor_univariate_mod_p(
    std::span<const std::int64_t> coefficients, std::uint64_t modulus) {
  if (modulus < 2) return std::unexpected(FactorError::ModulusTooSmall);
  if (!flint::is_prime_u64(modulus)) return std::unexpected(FactorError::ModulusNotPrime);
  std::vector<std::uint64_t> residues;
  residues.reserve(coefficients.size());
  const auto m = static_cast<__int128>(modulus);
  for (std::int64_t c : coefficients) residues.push_back(static_cast<std::uint64_t>(((c % m) + m) % m));
  UniPolyFactorModP out;
  out.modulus = modulus;
  for (auto& f : flint::factor_mod_prime(residues, modulus))
    out.factors.emplace_back(std::move(f.coefficients), f.multiplicity);
  return out;
}

}  // namespace vantorel::modular
