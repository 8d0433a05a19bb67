#pragma once
// Exact LLL reduction of integer row bases: the Gram–Schmidt data are exact
// rationals, so the result does not depend on floating-point precision.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/error_catalogue.hpp"

namespace vantorel {

class LatticeError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Lattice;
  enum class Kind : std::uint8_t { EmptyBasis, RowLength, DeltaOutOfRange, SwapLimit };

  LatticeError(Kind kind) : kind_(kind) {}  // NOLINT(implicit)
  static LatticeError row_length(std::size_t row, std::size_t length, std::size_t expected) {
    LatticeError e(Kind::RowLength);
    e.a_ = row, e.b_ = length, e.c_ = expected;
    return e;
  }
  static LatticeError swap_limit(std::uint64_t count) {
    LatticeError e(Kind::SwapLimit);
    e.a_ = count;
    return e;
  }
  Kind kind() const { return kind_; }
  std::string message() const;
  bool operator==(const LatticeError&) const = default;

 private:
  Kind kind_;
  std::uint64_t a_ = 0, b_ = 0, c_ = 0;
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
std::expected<Basis, LatticeError> lll_reduce_default(const Basis& rows);
std::expected<Basis, LatticeError> lll_reduce_with_delta(const Basis& rows, const BigRat& delta);

GramSchmidt gram_schmidt(const Basis& rows);
// The integer nearest to q, halfway cases away from zero (the exact form of
// the rounding of mu).
BigInt nearest_integer(const BigRat& q);
bool lovasz_condition(const std::vector<BigRat>& b, const std::vector<std::vector<BigRat>>& mu, const BigRat& delta,
                      std::size_t k);
std::expected<BigRat, LatticeError> check_delta(const BigRat& delta);

}  // namespace lll
}  // namespace vantorel
