#pragma once
// Truncated exponential, logarithm and reciprocal over Q by Newton
// iterations of doubling precision, each step a few truncated products, with
// a look at the budget between steps: at high orders one monolithic series
// call runs for seconds where nothing can stop it. Below a size where the
// single call is quick (and faster) they make that call. The results are the
// unique truncated series, so they equal the single call's exactly.
#include "core/flint/qpoly.hpp"

namespace vantorel::series {

// Each returns false when the budget or a cancellation stopped it (while a
// work ceiling is set, as for every coefficient loop); `out` is then
// unspecified. `out` may alias the argument.
// Orders below `direct_below` make the single call (tests lower it to run
// many Newton steps on small inputs).
inline constexpr slong kNewtonFrom = 1024;
// exp(f) mod x^n for f(0) = 0.
bool exp_series_checked(FmpqPoly& out, const FmpqPoly& f, slong n, slong direct_below = kNewtonFrom);
// log(g) mod x^n for g(0) = 1.
bool log_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, slong direct_below = kNewtonFrom);
// 1/g mod x^n for g(0) ≠ 0.
bool inv_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, slong direct_below = kNewtonFrom);

}  // namespace vantorel::series
