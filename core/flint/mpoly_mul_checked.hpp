#pragma once
// A multivariate integer product that a caller can stop. One FLINT product
// of a long polynomial by a short one with wide coefficients runs for a
// large fraction of a second and cannot be interrupted; past a size this
// cuts the longer operand into runs of consecutive terms, multiplies each
// run by the other operand, asks the caller between pieces whether to go
// on, and adds the pieces pairwise (a balanced sum, so every term is merged
// about log(pieces) times). Below the size it makes the single call. FLINT
// keeps polynomials canonical, so the result equals FLINT's product.
//
// Only a long operand by a much shorter one is cut: there FLINT's cost is
// that of its pairs of terms, and the pieces together cost the same. Two
// operands of like length FLINT multiplies densely (by substitution into one
// variable) far below the cost of their pairs, and pieces would each pay for
// the whole output range: those keep the single call, and a run is never
// shorter than split_ratio times the shorter operand.
#include <flint/fmpz_mpoly.h>

#include <cstdint>

namespace vantorel::flint {

// The size of a product: pairs of terms, each weighted by the words of the
// widest coefficient of either operand. FLINT multiplies a product of this
// size in some tens of milliseconds.
inline constexpr std::uint64_t kMPolySplitWork = std::uint64_t{1} << 21;
// The least ratio of the longer operand's length to the shorter's for a cut.
inline constexpr std::uint64_t kMPolySplitRatio = 16;

// r = a·b in ctx (r may alias neither). keep_going is asked before every
// piece and every addition; when it returns false the call returns false
// and r is unspecified. A null keep_going never stops. Products up to
// split_work, or with operands within split_ratio of each other in length,
// are one call.
bool mpoly_mul_checked(fmpz_mpoly_t r, const fmpz_mpoly_t a, const fmpz_mpoly_t b, const fmpz_mpoly_ctx_t ctx,
                       bool (*keep_going)(), std::uint64_t split_work = kMPolySplitWork,
                       std::uint64_t split_ratio = kMPolySplitRatio);

}  // namespace vantorel::flint
