#pragma once
// Truncated exponential, logarithm and reciprocal over Q by Newton
// iterations of doubling precision, each step a few truncated products, with
// a look at the budget between steps: at high orders one monolithic series
// call runs for seconds where nothing can stop it. Below a size where the
// single call is quick (and faster) they make that call. The results are the
// unique truncated series, so they equal the single call's exactly.
#include <cstdint>

#include "core/flint/qpoly.hpp"

namespace vantorel::series {

// Each returns false when the budget or a cancellation stopped it (while a
// work ceiling is set, as for every coefficient loop); `out` is then
// unspecified. `out` may alias the argument.
// The size of the numerators and the denominator in bits, summed over the
// coefficients (an estimate of the work a series call on it takes).
std::uint64_t series_bits(const FmpqPoly& p);

// Where the single call is quick: below an order, or where the order times
// the bits of the argument's largest coefficient and its denominator stays
// small (FLINT answers such calls in milliseconds, faster than the
// iteration). Tests lower both to run many Newton steps on small inputs.
struct DirectCall {
  slong below_order = 1024;
  std::uint64_t below_bits = std::uint64_t{1} << 25;
};

// exp(f) mod x^n for f(0) = 0.
bool exp_series_checked(FmpqPoly& out, const FmpqPoly& f, slong n, DirectCall direct = {});
// log(g) mod x^n for g(0) = 1.
bool log_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, DirectCall direct = {});
// 1/g mod x^n for g(0) ≠ 0.
bool inv_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, DirectCall direct = {});

}  // namespace vantorel::series
