#pragma once
// f(g) mod x^n for g(0) = 0 that a caller can stop. FLINT's composition is
// one call that runs for seconds at orders in the thousands; this one
// makes the same baby-step giant-step evaluation in steps a caller can
// stop between: the powers g^0 … g^k (k ≈ √n) by checked products, then
// f's blocks of k coefficients as combinations of those powers, joined by
// Horner's rule in g^k. Below an order where the single call is quick it
// makes that call. The result is the truncated series, so it equals FLINT's.
#include "core/flint/qpoly.hpp"

namespace vantorel::flint {

inline constexpr slong kComposeDirectBelow = 128;

// keep_going is asked between products and blocks; false ends the call with
// false (out unspecified). A null keep_going never stops. g(0) must be 0.
bool compose_checked(FmpqPoly& out, const FmpqPoly& f, const FmpqPoly& g, slong n, bool (*keep_going)(),
                     slong direct_below = kComposeDirectBelow);

// The reversion g of f (f(g(x)) = x mod x^n) for f(0) = 0, f'(0) ≠ 0, by
// Newton's iteration g ← g − (f(g) − x)·g'/(f(g))' of doubling precision, each
// step one checked composition. Same contract as compose_checked.
bool revert_checked(FmpqPoly& out, const FmpqPoly& f, slong n, bool (*keep_going)(),
                    slong direct_below = kComposeDirectBelow);

}  // namespace vantorel::flint
