#pragma once
// Pieces of the special-function primitives that other engines reuse: the
// closed-form test, the derivative factors of the error, exponential-integral,
// Fresnel, dilogarithm and elliptic families, and the double Gamma function.
// The expression builders intern their nodes in the pool given and simplify
// nothing.
#include <optional>
#include <span>
#include <string_view>

#include "core/kernel/pool.hpp"

namespace vantorel {

namespace primitive {

// n of an Integer node with 1 <= n <= 2^63 - 1; none for anything else.
std::optional<std::int64_t> small_positive_integer(ExprId id, const ExprPool& pool);
// 2s/√π for s = 1 or -1: the product of the Integer 2s and sqrt(π)^-1.
ExprId erf_scale(int s, ExprPool& pool);
// √(1 - m·sin²φ) with sqrt and sin as function nodes.
ExprId elliptic_delta(ExprId phi, ExprId m, ExprPool& pool);
struct EllipticPiPartials {
  ExprId d_phi, d_n, d_m;
};
EllipticPiPartials elliptic_pi_partials(ExprId n, ExprId phi, ExprId m, ExprPool& pool);
// Γ(x) by the Lanczos approximation (g = 7, nine terms) with reflection
// below 1/2; +∞ at the poles, finite up to about 171.6.
double gamma_f64(double x);

}  // namespace primitive

namespace fresnel {
// f(π·½·u²) for f = sin or cos: the derivative of S or C.
ExprId phase_term(std::string_view f, ExprId u, ExprPool& pool);
}  // namespace fresnel

namespace polylog {
// -ln(1 - u)/u: the derivative of Li₂.
ExprId dilog_derivative_factor(ExprId u, ExprPool& pool);
}  // namespace polylog

}  // namespace vantorel
