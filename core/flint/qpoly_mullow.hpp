#pragma once
// Truncated products over Q that a caller can stop. One FLINT product of two
// long series with large coefficients runs for a large fraction of a second
// and cannot be interrupted; past a size these cut it into products of
// halves (the high half of each operand meets only the low half of the
// other below the order; a factor with much wider numerators is halved by
// their bits instead), asking the caller between pieces whether to go on,
// and bring the result to canonical form in slices too. Below the size
// they make the single call. The result is the canonical product, so it
// equals FLINT's exactly.
#include <cstdint>

#include "core/flint/qpoly.hpp"

namespace vantorel::flint {

// The size of a product: the sum over both operands of their length (up to
// the order) times the bits of their largest numerator. FLINT multiplies a
// product of this size in some tens of milliseconds.
inline constexpr std::uint64_t kProductSplitBits = std::uint64_t{1} << 24;

// a·b mod x^n into out (which may alias either). keep_going is asked before
// every piece and every slice of the canonical form; when it returns false
// the call returns false and out is unspecified. A null keep_going never
// stops. Products below split_bits are one call.
bool mullow_checked(FmpqPoly& out, const FmpqPoly& a, const FmpqPoly& b, slong n, bool (*keep_going)(),
                    std::uint64_t split_bits = kProductSplitBits);

// a^e mod x^n by squarings and products of the numerators over den^e, each
// checked like a product above.
bool pow_checked(FmpqPoly& out, const FmpqPoly& a, unsigned long e, slong n, bool (*keep_going)(),
                 std::uint64_t split_bits = kProductSplitBits);

// p to lowest terms (content of the numerators against the denominator),
// asking keep_going between slices of coefficients.
bool canonicalise_checked(FmpqPoly& p, bool (*keep_going)());

}  // namespace vantorel::flint
