#pragma once
// Fresnel integrals S(x) = ∫₀ˣ sin(πs²/2) ds and C(x) = ∫₀ˣ cos(πs²/2) ds at
// any precision, each returned as a ball with a rigorous error bound.
#include <optional>
#include <utility>

#include "core/ball/arb_ball.hpp"
#include "core/common/bignum.hpp"

namespace vantorel::fresnel {

// (S(x), C(x)) as balls of precision prec; none at NaN or infinities, when
// the power series does not settle within 400 terms, or when an asymptotic
// tail bound is not finite.
std::optional<std::pair<ArbBall, ArbBall>> fresnel_mpfr(const BigFloat& x, std::uint32_t prec);
// (S(x), C(x)) in double precision (96-bit evaluation, rounded to nearest).
std::optional<std::pair<double, double>> fresnel_f64(double x);
// A ball of precision prec around value whose error is at most |error|: the
// radius adds the error, the rounding of the midpoint and a relative slack.
ArbBall ball_from_value_error(const BigFloat& value, const BigFloat& error, std::uint32_t prec);

}  // namespace vantorel::fresnel
