#pragma once
// Numerics of the exponential-integral family: double-precision kernels of
// Ei, Si, Ci, Shi and Chi, and small arbitrary-precision helpers used by the
// family's ball functions.
//
// A kernel yields std::nullopt for an argument outside the real domain of its
// function; otherwise the value, which may be an IEEE infinity or NaN where
// the function's limit says so.
#include <optional>
#include <utility>

#include "core/ball/arb_ball.hpp"
#include "core/common/bignum.hpp"

namespace vantorel::expint {

// Euler's constant as the double used throughout the kernels.
inline constexpr double kEulerGamma = 0.5772156649015329;

std::optional<double> ei_f64(double x);
double si_f64(double x);
std::optional<double> ci_f64(double x);
double shi_f64(double x);
std::optional<double> chi_f64(double x);

// (Si(x), Ci(x)) for x > 6 by the continued fraction of E1(ix).
std::pair<double, double> sici_continued_fraction(double x);

// A ball enclosing Euler's constant at prec.
ArbBall euler_gamma_ball(std::uint32_t prec);
// A ball at prec containing [lo, hi]: the midpoint rounded to nearest, the
// radius the larger distance from it to an endpoint, rounded upward.
ArbBall ball_from_endpoints(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec);
// a = a + b rounded to nearest at a's precision; b is consumed.
void float_add_assign(BigFloat& a, BigFloat b);

}  // namespace vantorel::expint
