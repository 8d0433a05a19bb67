#pragma once
// Truncated series over Q by Newton iterations of doubling precision, each
// step a few truncated products (themselves cut into pieces once they are
// large), with a look at the budget between steps and pieces: at high
// orders one monolithic FLINT series call runs for seconds where nothing can
// stop it. Below a size where the single call is quick they make that call.
// The results are the unique truncated series, so they equal the single
// call's exactly.
#include <cstdint>

#include "core/flint/qpoly.hpp"
#include "core/flint/qpoly_mullow.hpp"

namespace vantorel::series {

// The size of the numerators and the denominator in bits, summed over the
// coefficients (an estimate of the work a series call on it takes).
std::uint64_t series_bits(const FmpqPoly& p);

// Where the single call is quick. Below `below_order` every head but atan
// and asin is one call. Above it, the heads whose result stays as large as
// their argument (exp, log, inverse; exp, sin and cos only for arguments of
// at most `short_length` terms, which FLINT expands by a recurrence) are one
// call while the order times the bits of the argument's largest coefficient
// and its denominator stays below `below_bits`; tan, sinh and cosh, whose
// coefficients grow like factorials whatever the argument, iterate. atan and
// asin are always the integral of a quotient of checked series: FLINT's own
// calls for them fail on arguments with coefficients of some 370 bits.
// Products below `split_bits` are one call. Tests lower all of them to run
// many steps and pieces on small inputs.
struct DirectCall {
  slong below_order = 256;
  std::uint64_t below_bits = std::uint64_t{1} << 25;
  slong short_length = 12;
  std::uint64_t split_bits = flint::kProductSplitBits;
};

// Each returns false when the budget or a cancellation stopped it (while a
// work ceiling is set, as for every coefficient loop); `out` is then
// unspecified. `out` may alias the argument.
// exp(f) mod x^n for f(0) = 0.
bool exp_series_checked(FmpqPoly& out, const FmpqPoly& f, slong n, DirectCall direct = {});
// log(g) mod x^n for g(0) = 1.
bool log_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, DirectCall direct = {});
// 1/g mod x^n for g(0) ≠ 0.
bool inv_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, DirectCall direct = {});
// g^(−1/2) mod x^n for g(0) = 1.
bool invsqrt_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, DirectCall direct = {});
// tan, atan, asin, sin, cos, sinh and cosh of h mod x^n for h(0) = 0.
bool tan_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct = {});
bool atan_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct = {});
bool asin_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct = {});
bool sin_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct = {});
bool cos_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct = {});
bool sinh_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct = {});
bool cosh_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct = {});
// a^e mod x^n.
bool pow_series_checked(FmpqPoly& out, const FmpqPoly& a, unsigned long e, slong n, DirectCall direct = {});
// a·b mod x^n.
bool mullow_series_checked(FmpqPoly& out, const FmpqPoly& a, const FmpqPoly& b, slong n, DirectCall direct = {});

}  // namespace vantorel::series
