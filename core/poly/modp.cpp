#include "core/poly/modp.hpp"

#include <algorithm>
#include <sstream>

#include "core/flint/nmod.hpp"
#include "core/runtime/child.hpp"

namespace vantorel::modular {
namespace {

// FLINT's factoring cannot be interrupted. Up to this length it finishes
// within about a millisecond in place; a longer polynomial is factored in a
// child process that a budget stop or a cancellation ends.
constexpr std::size_t kInPlaceLength = 64;

// "count (multiplicity length residue…)…"
std::string write_factors(const std::vector<flint::NmodFactor>& factors) {
  std::string out = std::to_string(factors.size()) + ' ';
  for (const auto& f : factors) {
    out += std::to_string(f.multiplicity) + ' ' + std::to_string(f.coefficients.size()) + ' ';
    for (std::uint64_t c : f.coefficients) out += std::to_string(c) + ' ';
  }
  return out;
}

std::optional<std::vector<flint::NmodFactor>> read_factors(const std::string& text) {
  std::istringstream in(text);
  std::size_t count = 0;
  if (!(in >> count)) return std::nullopt;
  std::vector<flint::NmodFactor> out(count);
  for (auto& f : out) {
    std::size_t length = 0;
    if (!(in >> f.multiplicity >> length)) return std::nullopt;
    f.coefficients.resize(length);
    for (std::uint64_t& c : f.coefficients)
      if (!(in >> c)) return std::nullopt;
  }
  return out;
}

}  // namespace

std::expected<UniPolyFactorModP, FactorError> factor_univariate_mod_p(
    std::span<const std::int64_t> coefficients, std::uint64_t modulus) {
  if (modulus < 2) return std::unexpected(FactorError::ModulusTooSmall);
  if (!flint::is_prime_u64(modulus)) return std::unexpected(FactorError::ModulusNotPrime);
  std::vector<std::uint64_t> residues;
  residues.reserve(coefficients.size());
  const auto m = static_cast<__int128>(modulus);
  for (std::int64_t c : coefficients) residues.push_back(static_cast<std::uint64_t>(((c % m) + m) % m));
  // A polynomial that vanishes modulo p has no factorisation; FLINT would
  // list no factors, the answer for a non-zero constant.
  if (std::all_of(residues.begin(), residues.end(), [](std::uint64_t r) { return r == 0; }))
    return std::unexpected(FactorError::ZeroPolynomial);
  UniPolyFactorModP out;
  out.modulus = modulus;
  std::vector<flint::NmodFactor> factors;
  if (residues.size() <= kInPlaceLength) {
    factors = flint::factor_mod_prime(residues, modulus);
  } else {
    auto run = runtime::run_in_child([&] { return write_factors(flint::factor_mod_prime(residues, modulus)); });
    if (!run) {
      budget::store_trip(run.error());
      return std::unexpected(FactorError::Stopped);
    }
    auto read = *run ? read_factors(**run) : std::nullopt;
    if (!read) return std::unexpected(FactorError::FlintFailure);
    factors = std::move(*read);
  }
  for (auto& f : factors) out.factors.emplace_back(std::move(f.coefficients), f.multiplicity);
  return out;
}

}  // namespace vantorel::modular
