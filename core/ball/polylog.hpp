#pragma once
// The dilogarithm Li₂(x) = -∫₀ˣ ln(1 - t)/t dt on the real line up to 1.
#include <optional>

#include "core/ball/arb_ball.hpp"
#include "core/common/bignum.hpp"

namespace vantorel::polylog {

// A ball of precision prec around Li₂(x); none for NaN, infinities and x > 1.
std::optional<ArbBall> dilog_mpfr(const BigFloat& x, std::uint32_t prec);
// Li₂(x) in double precision; none for NaN, infinities and x > 1.
std::optional<double> dilog_f64(double x);

}  // namespace vantorel::polylog
