#pragma once
// Lambert W on the principal branch, in double precision and as rigorous
// brackets; the ball function itself is ArbBall::lambert_w.
#include <cstdint>
#include <optional>
#include <utility>

#include "core/ball/arb_ball.hpp"
#include "core/common/bignum.hpp"

namespace vantorel::ball {

// W(v) to a few ulps relative: series at 0 and at the branch point, Halley's
// method between; none for NaN and below -1/e (the double nearest -1/e
// among them: it lies below it).
std::optional<double> lambert_w_f64(double v);

// (L, U) at prec with L <= W(t) <= U, proved by ball evaluation of w·e^w at
// both brackets; none for NaN, infinities, t < -1/e and brackets that 400
// doublings cannot establish.
std::optional<std::pair<BigFloat, BigFloat>> lambert_w_core(const BigFloat& t, std::uint32_t prec);

// A ball of t·e^t at prec (the whole line for a NaN or infinite t).
ArbBall mul_exp(const BigFloat& t, std::uint32_t prec);

}  // namespace vantorel::ball
