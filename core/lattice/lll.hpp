#pragma once
// Exact LLL reduction of integer row bases: the Gram–Schmidt data are exact
// rationals, so the result does not depend on floating-point precision.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/error_family.hpp"

namespace vantorel {

namespace lattice_error {
struct RowLength {
  std::size_t row, length, expected;
  auto fields() const { return std::tuple(row, length, expected); }
  bool operator==(const RowLength&) const = default;
};
// The cap that was hit, plus one.
struct SwapLimit {
  std::uint64_t count;
  auto fields() const { return std::tuple(count); }
  bool operator==(const SwapLimit&) const = default;
};
}  // namespace lattice_error

#define VANTOREL_ERROR_TYPE LatticeError
#define VANTOREL_ERROR_ROWS "core/common/errors_lattice.def"
#define VANTOREL_ERROR_NS lattice_error
#define VANTOREL_ERROR_FAMILY Lattice
#include "core/common/error_family_type.inc"
};

namespace lll {

using Row = std::vector<BigInt>;
using Basis = std::vector<Row>;

struct GramSchmidt {
  std::vector<std::vector<BigRat>> mu;    // mu[i][j] for j < i
  std::vector<std::vector<BigRat>> bstar;  // orthogonal vectors
  std::vector<BigRat> b;                   // their squared lengths
};

// Iteration cap of the main loop and step cap of one size reduction; the
// SwapLimit error carries the cap that was hit plus one.
inline constexpr std::uint64_t kIterationCap = 2'000'000;
inline constexpr std::uint64_t kSizeReductionCap = 100'000;

std::expected<Basis, LatticeError> lll_reduce(const Basis& rows, const BigRat& delta);
// The same reduction working in the given rows' own storage.
std::expected<Basis, LatticeError> lll_reduce(Basis&& rows, const BigRat& delta);
std::expected<Basis, LatticeError> lll_reduce_default(const Basis& rows);
// The two forms of the same loop behind lll_reduce (inputs already checked).
// The integral one keeps the fraction-free Gram–Schmidt data and takes no
// gcd; it declines (nothing) linearly dependent rows, whose zero
// Gram–Schmidt vectors only the rational one handles.
std::optional<std::expected<Basis, LatticeError>> lll_reduce_integral(Basis rows, const BigRat& delta);
// The integral loop on the caller's rows, with no copy: they are taken
// unless it declines, and then handed back as a basis of the same lattice
// (its steps are unimodular), not necessarily as they came.
std::optional<std::expected<Basis, LatticeError>> lll_reduce_integral_in_place(Basis& rows, const BigRat& delta);
std::expected<Basis, LatticeError> lll_reduce_rational(Basis rows, const BigRat& delta);
std::expected<Basis, LatticeError> lll_reduce_with_delta(const Basis& rows, const BigRat& delta);

// The fraction-free Gram–Schmidt data the integral loop keeps, computed as
// it computes them: d[m] is the Gram determinant of the first m rows
// (d[0] = 1) and lambda[k][j] = d[j+1]·mu[k][j] for j < k, all integers;
// nothing for dependent rows.
struct IntegralGramSchmidt {
  std::vector<BigInt> d;
  std::vector<std::vector<BigInt>> lambda;
};
std::optional<IntegralGramSchmidt> integral_gram_schmidt(Basis rows);

GramSchmidt gram_schmidt(const Basis& rows);
// The integer nearest to q, halfway cases away from zero (the exact form of
// the rounding of mu).
BigInt nearest_integer(const BigRat& q);
bool lovasz_condition(const std::vector<BigRat>& b, const std::vector<std::vector<BigRat>>& mu, const BigRat& delta,
                      std::size_t k);
std::expected<BigRat, LatticeError> check_delta(const BigRat& delta);

}  // namespace lll
}  // namespace vantorel
