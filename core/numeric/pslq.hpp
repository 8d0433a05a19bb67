#pragma once
// Integer relations among real constants: integers a_i, not all zero, with
// Σ a_i·x_i ≈ 0, found by exact LLL on a scaled integer lattice with MPFR
// arithmetic (at most 16,384 bits).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/lattice/lll.hpp"

namespace vantorel {

class PslqError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Pslq;
  struct TooFewConstants {
    bool operator==(const TooFewConstants&) const = default;
  };
  struct Vanished {
    bool operator==(const Vanished&) const = default;
  };
  struct PrecisionTooLow {
    std::uint32_t bits;
    bool operator==(const PrecisionTooLow&) const = default;
  };
  // Raised by callers that return coefficients as 64-bit integers.
  struct CoefficientTooLarge {
    bool operator==(const CoefficientTooLarge&) const = default;
  };
  using Variant = std::variant<LatticeError, TooFewConstants, Vanished, PrecisionTooLow, CoefficientTooLarge>;

  PslqError(Variant v) : v_(std::move(v)) {}  // NOLINT(implicit)
  const Variant& variant() const { return v_; }
  std::string message() const;
  bool operator==(const PslqError&) const = default;

 private:
  Variant v_;
};

namespace pslq {

inline constexpr std::uint32_t kMaxPrecision = 16384;
inline constexpr std::uint32_t kMaxScaleBits = 1536;
inline constexpr std::uint32_t kCertifyMarginBits = 20;

// The working precision p is the least of precision_bits, kMaxPrecision and
// the precision of every constant (a constant is taken to be known to its
// own precision). The lattice is scaled by 2^s, s = min(3p/4, kMaxScaleBits).
// Absent when no relation passes the tolerance n·2^-(3p/4), both with the
// constants scaled by the largest and relative to Σ|a_i·x_i| on the
// constants as given (or, with a
// bound, every candidate has a coefficient beyond it), and when the best one
// has coefficients of b bits with (n - 1)·b + kCertifyMarginBits > s: such a
// relation is too large for the precision to tell from chance.
std::expected<std::optional<std::vector<BigInt>>, PslqError> guess_integer_relation(
    std::span<const BigFloat> constants, std::uint32_t precision_bits,
    std::optional<unsigned __int128> max_abs_coeff);

}  // namespace pslq
}  // namespace vantorel
