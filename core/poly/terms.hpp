#pragma once
// Sparse univariate term maps: exponent -> non-zero coefficient, ascending.
// The expression walks build them before anything dense is allocated.
#include <cstdint>
#include <expected>
#include <map>

#include "core/common/bignum.hpp"
#include "core/poly/errors.hpp"

namespace vantorel {

using IntTerms = std::map<std::uint32_t, BigInt>;
using RatTerms = std::map<std::uint32_t, BigRat>;

namespace poly {

// Largest degree a dense polynomial built from an expression or a power may
// have: 2^24. Beyond it the dense form (and FLINT's allocation) is refused
// with ExponentOverflow before anything is allocated.
inline constexpr std::uint64_t kMaxDenseDegree = std::uint64_t{1} << 24;
// Largest estimated size, in bits, of the result of a power: 2^31 bits
// (256 MiB). Larger results are refused rather than left to exhaust memory
// (which FLINT and GMP answer by aborting the process) or to run for minutes.
inline constexpr std::uint64_t kMaxDenseBits = std::uint64_t{1} << 31;

// Products and powers; an exponent above 2^32 - 1 fails with ExponentOverflow.
std::expected<IntTerms, PolyConversionError> int_terms_mul(const IntTerms& a, const IntTerms& b);
std::expected<RatTerms, PolyConversionError> rat_terms_mul(const RatTerms& a, const RatTerms& b);
std::expected<IntTerms, PolyConversionError> int_terms_pow(const IntTerms& m, std::uint32_t e);
std::expected<RatTerms, PolyConversionError> rat_terms_pow(const RatTerms& m, std::uint32_t e);

// Adds b into a, dropping entries whose sum is zero.
void int_terms_add_into(IntTerms& a, const IntTerms& b);
void rat_terms_add_into(RatTerms& a, const RatTerms& b);

// Saturating 64-bit arithmetic for size estimates.
inline std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
}
inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
}

// An upper bound, in bits, of the dense size of p^e for a polynomial of
// degree `degree` whose absolute coefficients sum to a number of `norm_bits`
// bits (0 when that sum is 1): (degree·e + 1)·(e·norm_bits + 64), saturating.
std::uint64_t dense_power_bits(std::uint64_t degree, std::uint64_t norm_bits, std::uint64_t e);

}  // namespace poly
}  // namespace vantorel
