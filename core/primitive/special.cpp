// The one-argument special-function primitives: error functions, Gamma and
// its logarithmic derivatives, Lambert W, Bessel J0 and J1, the
// exponential-integral family, the Fresnel integrals, the dilogarithm and
// the complete elliptic integral K.
#include <cmath>
#include <limits>

#include "core/ball/expint.hpp"
#include "core/ball/fresnel.hpp"
#include "core/ball/lambert_w.hpp"
#include "core/ball/polylog.hpp"
#include "core/primitive/building_blocks.hpp"
#include "core/primitive/elliptic.hpp"
#include "core/primitive/unary.hpp"

namespace vantorel {

// ---- building blocks ---------------------------------------------------------------

namespace primitive {

std::optional<std::int64_t> small_positive_integer(ExprId id, const ExprPool& pool) {
  const auto* n = pool.node(id).get_if<node::Integer>();
  if (!n || n->value.sign() <= 0 || !n->value.fits_i64()) return std::nullopt;
  return n->value.to_i64();
}

ExprId erf_scale(int s, ExprPool& pool) {
  return pool.mul({num(pool, 2 * s), inv(pool, call(pool, FnId::sqrt, pool.pi()))});
}

namespace {

// Stirling's series for Γ(x), x ≥ 20, as √(2π)·h·(h·e^−x)·e^corr with
// h = x^(x/2 − 1/4): the Lanczos sum below drifts to ~1e-13 relative near the
// overflow at 171.6. 0.5x − 0.25 is exact, so nothing carries x times a
// rounding error. Each factor stays finite up to x ≈ 185, past the overflow
// of Γ itself, so 1/Γ can be taken factor by factor.
struct StirlingParts {
  double h, he, ecorr;
};
StirlingParts stirling_parts(double x) {
  const double z = 1 / x, z2 = z * z;
  const double corr =
      z * (1.0 / 12 + z2 * (-1.0 / 360 + z2 * (1.0 / 1260 + z2 * (-1.0 / 1680 + z2 * (1.0 / 1188)))));
  const double h = std::pow(x, 0.5 * x - 0.25);
  return {h, h * std::exp(-x), std::exp(corr)};
}
constexpr double kSqrt2Pi = 2.5066282746310002;

}  // namespace

double gamma_f64(double x) {
  constexpr double kPi = 3.141592653589793;
  if (x <= 0 && std::floor(x) == x) return std::numeric_limits<double>::infinity();
  if (x < 0.5) {
    // sin(πx) from the exact offset r = x − n to the nearest integer n
    // (Sterbenz): sin(πx) in doubles loses all accuracy near the poles.
    const double n = std::round(x);
    const double s = std::sin(kPi * (x - n));
    const double ss = std::fmod(n, 2.0) == 0.0 ? s : -s;
    const double y = 1 - x;
    if (y < 171) return kPi / (ss * gamma_f64(y));
    // Γ(1 − x) overflows from 171.6 on while Γ(x) is still a normal or
    // subnormal double down to −184: divide by Γ(1 − x) one factor at a
    // time, the smallest last, so only the final quotient rounds below the
    // normal range.
    if (y > 190) return std::copysign(0.0, ss);  // below the least subnormal
    const auto [h, he, ec] = stirling_parts(y);
    return (kPi / ss / kSqrt2Pi / ec / h) / he;
  }
  if (x >= 20) {
    // Past 172 h·e^−x is ∞·0 from x = 745 on: Γ has overflowed long before.
    if (x > 172) return std::numeric_limits<double>::infinity();
    const auto [h, he, ec] = stirling_parts(x);
    return kSqrt2Pi * h * he * ec;
  }
  constexpr double c[9] = {0.9999999999998099,     676.5203681218851,   -1259.1392167224028,
                           771.3234287776531,      -176.6150291621406,  12.507343278686905,
                           -0.13857109526572012,   9.984369578019572e-6, 1.5056327351493116e-7};
  const double y = x - 1;
  double a = c[1] / (y + 1) + c[0];
  for (int k = 2; k <= 8; ++k) a += c[k] / (y + k);
  const double t = (y + 7) + 0.5;
  const double p = std::pow(t, y + 0.5);
  // t^(y+1/2) overflows from x = 143 on although Γ stays finite to 171.6.
  const double e = std::isfinite(p) ? p * std::exp(-t) : std::exp((y + 0.5) * std::log(t) - t);
  return a * (e * 2.5066282746310002);
}

}  // namespace primitive

namespace fresnel {

ExprId phase_term(std::string_view f, ExprId u, ExprPool& pool) {
  const ExprId half_pi = pool.mul({pool.pi(), pool.rational(1, 2)});
  return pool.func(f, {pool.mul({half_pi, primitive::ipow(pool, u, 2)})});
}

}  // namespace fresnel

namespace polylog {

ExprId dilog_derivative_factor(ExprId u, ExprPool& pool) {
  using primitive::num;
  const ExprId one_minus_u = pool.add({num(pool, 1), primitive::negate(pool, u)});
  return pool.mul({num(pool, -1), primitive::call(pool, FnId::log, one_minus_u), primitive::inv(pool, u)});
}

}  // namespace polylog

namespace primitive {
namespace {

// ---- derivative factors ----------------------------------------------------------

IdList d_erf(ExprId u, ExprPool& p) {
  return {erf_scale(1, p), call(p, FnId::exp, negate(p, ipow(p, u, 2)))};
}
IdList d_erfc(ExprId u, ExprPool& p) {
  return {erf_scale(-1, p), call(p, FnId::exp, negate(p, ipow(p, u, 2)))};
}
IdList d_gamma(ExprId u, ExprPool& p) { return {call(p, FnId::gamma, u), call(p, FnId::digamma, u)}; }
IdList d_lambert_w(ExprId u, ExprPool& p) {
  const ExprId w = call(p, FnId::lambert_w, u);
  return {w, inv(p, p.mul({u, p.add({num(p, 1), w})}))};
}
IdList d_digamma(ExprId u, ExprPool& p) { return {call(p, FnId::trigamma, u)}; }
IdList d_bessel_j0(ExprId u, ExprPool& p) { return {num(p, -1), call(p, FnId::bessel_j1, u)}; }
IdList d_bessel_j1(ExprId u, ExprPool& p) {
  const ExprId j1_over_u = p.mul({call(p, FnId::bessel_j1, u), inv(p, u)});
  return {p.add({call(p, FnId::bessel_j0, u), negate(p, j1_over_u)})};
}
template <FnId G>
IdList d_expint(ExprId u, ExprPool& p) {
  return {call(p, G, u), inv(p, u)};
}
IdList d_li(ExprId u, ExprPool& p) { return {inv(p, call(p, FnId::log, u))}; }
IdList d_fresnels(ExprId u, ExprPool& p) { return {fresnel::phase_term(fn::sin, u, p)}; }
IdList d_fresnelc(ExprId u, ExprPool& p) { return {fresnel::phase_term(fn::cos, u, p)}; }
IdList d_dilog(ExprId u, ExprPool& p) { return {polylog::dilog_derivative_factor(u, p)}; }
// dK/dm = E/(2m(1 - m)) - K/(2m).
IdList d_elliptic_k(ExprId m, ExprPool& p) {
  const ExprId one_minus_m = p.add({num(p, 1), negate(p, m)});
  const ExprId e_term = p.mul({call(p, FnId::EllipticE, m), inv(p, p.mul({num(p, 2), m, one_minus_m}))});
  const ExprId k_term = p.mul({num(p, -1), call(p, FnId::EllipticK, m), inv(p, p.mul({num(p, 2), m}))});
  return {p.add({e_term, k_term})};
}

// ---- closed forms ----------------------------------------------------------------

std::optional<ExprId> s_gamma(ExprId u, ExprPool& p) {
  const auto n = small_positive_integer(u, p);
  if (!n || *n > 21) return std::nullopt;
  std::int64_t f = 1;
  for (std::int64_t k = 2; k < *n; ++k) f *= k;  // (n - 1)!, at most 20!
  return p.integer_i64(f);
}

// ψ(n) = H_(n−1) − γ with Euler's constant kept exact as ψ(1) = −γ: the pool
// has no node of its own for γ, and a Float would put a rounded constant
// into exact answers.
std::optional<ExprId> s_digamma(ExprId u, ExprPool& p) {
  const auto n = small_positive_integer(u, p);
  if (!n || *n == 1 || *n > 20) return std::nullopt;
  IdList terms;
  for (std::int32_t k = 1; k < *n; ++k) terms.push_back(p.rational(1, k));
  terms.push_back(call(p, FnId::digamma, num(p, 1)));
  return p.add(std::move(terms));
}

std::optional<ExprId> s_lambert_w(ExprId u, ExprPool& p) {
  const ExprData& d = p.node(u);
  // A Float is never folded to W(−1/e) = −1: no double is −1/e, and next to
  // the branch point W moves like √(2e·(x + 1/e)), so a double within 1e-14
  // of it has W some 1e-7 away from −1, or none when it lies below −1/e.
  if (const auto* n = d.get_if<node::Integer>(); n && n->value.is_zero()) return num(p, 0);
  return std::nullopt;
}

std::optional<ExprId> s_dilog(ExprId u, ExprPool& p) {
  const auto* n = p.node(u).get_if<node::Integer>();
  if (n && n->value.is_zero()) return num(p, 0);
  return std::nullopt;
}

// ---- double values -----------------------------------------------------------------

std::optional<double> f_erf(double x) { return std::erf(x); }
std::optional<double> f_erfc(double x) { return std::erfc(x); }
std::optional<double> f_gamma(double x) { return gamma_f64(x); }

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
double mpfr53(MpfrFn f, double x) {
  BigFloat v = BigFloat::from_double(x, 53);
  f(v.get(), v.get(), MPFR_RNDN);
  return v.to_double();
}

std::optional<double> f_digamma(double x) {
  if (std::isnan(x) || (x <= 0 && x - std::trunc(x) == 0)) return std::nullopt;
  return mpfr53(mpfr_digamma, x);
}
std::optional<double> f_bessel_j0(double x) { return mpfr53(mpfr_j0, x); }
std::optional<double> f_bessel_j1(double x) { return mpfr53(mpfr_j1, x); }
std::optional<double> f_si(double x) { return expint::si_f64(x); }
std::optional<double> f_shi(double x) { return expint::shi_f64(x); }
std::optional<double> f_li(double x) {
  if (std::isnan(x) || x < 0) return std::nullopt;
  if (x == 0) return 0.0;
  if (x == 1) return -std::numeric_limits<double>::infinity();
  return expint::ei_f64(std::log(x));
}
std::optional<double> f_fresnels(double x) {
  auto r = fresnel::fresnel_f64(x);
  if (!r) return std::nullopt;
  return r->first;
}
std::optional<double> f_fresnelc(double x) {
  auto r = fresnel::fresnel_f64(x);
  if (!r) return std::nullopt;
  return r->second;
}
std::optional<double> f_elliptic_k(double m) { return elliptic_k_f64(std::span<const double>(&m, 1)); }

// ---- ball values -----------------------------------------------------------------

std::optional<ArbBall> b_erf(const ArbBall& x) { return ArbBall::erf(x); }
std::optional<ArbBall> b_erfc(const ArbBall& x) { return ArbBall::erfc(x); }
std::optional<ArbBall> b_j0(const ArbBall& x) { return ArbBall::bessel_j(x, 0); }
std::optional<ArbBall> b_j1(const ArbBall& x) { return ArbBall::bessel_j(x, 1); }
std::optional<ArbBall> b_fresnels(const ArbBall& x) { return ArbBall::fresnel(x, true); }
std::optional<ArbBall> b_fresnelc(const ArbBall& x) { return ArbBall::fresnel(x, false); }

// name, display, derivative factors (du, adjoint positions, exact arity),
// double, ball, closed form; no special function names a Lean lemma. None has
// a complex kernel of its own: each takes its real values on the real axis as
// its complex ones there (the real kernels refuse where the function leaves
// the reals, as Ci does at negative arguments).
const UnarySpec kSpecial[] = {
    {FnId::erf, "erf(", ")", d_erf, kAppend, 0, false, f_erf, b_erf, nullptr, "", nullptr, true},
    {FnId::erfc, "erfc(", ")", d_erfc, kAppend, 0, false, f_erfc, b_erfc, nullptr, "", nullptr, true},
    {FnId::EllipticK, "EllipticK(", ")", d_elliptic_k, kAppend, 0, false, f_elliptic_k, nullptr,
     nullptr, "", nullptr, true},
    {FnId::gamma, "Γ(", ")", d_gamma, kAppend, 0, true, f_gamma, ArbBall::gamma, s_gamma, "", nullptr, true},
    {FnId::lambert_w, "W(", ")", d_lambert_w, kAppend, 0, false, ball::lambert_w_f64,
     ArbBall::lambert_w, s_lambert_w, "", nullptr, true},
    {FnId::digamma, "ψ(", ")", d_digamma, kAppend, 0, true, f_digamma, ArbBall::digamma, s_digamma,
     "", nullptr, true},
    {FnId::bessel_j0, "J₀(", ")", d_bessel_j0, kAppend, 1, false, f_bessel_j0, b_j0, nullptr, "", nullptr, true},
    {FnId::bessel_j1, "J₁(", ")", d_bessel_j1, kAppend, 0, false, f_bessel_j1, b_j1, nullptr, "", nullptr, true},
    {FnId::Ei, "Ei(", ")", d_expint<FnId::exp>, kAppend, 0, false, expint::ei_f64, ArbBall::ei, nullptr,
     "", nullptr, true},
    {FnId::li, "li(", ")", d_li, kAppend, 0, false, f_li, ArbBall::li, nullptr, "", nullptr, true},
    {FnId::Si, "Si(", ")", d_expint<FnId::sin>, kAppend, 0, false, f_si, ArbBall::si, nullptr, "", nullptr, true},
    {FnId::Ci, "Ci(", ")", d_expint<FnId::cos>, kAppend, 0, false, expint::ci_f64, ArbBall::ci, nullptr,
     "", nullptr, true},
    {FnId::Shi, "Shi(", ")", d_expint<FnId::sinh>, kAppend, 0, false, f_shi, ArbBall::shi, nullptr, "", nullptr, true},
    {FnId::Chi, "Chi(", ")", d_expint<FnId::cosh>, kAppend, 0, false, expint::chi_f64, ArbBall::chi,
     nullptr, "", nullptr, true},
    {FnId::fresnels, "S(", ")", d_fresnels, kAppend, 0, true, f_fresnels, b_fresnels, nullptr, "", nullptr, true},
    {FnId::fresnelc, "C(", ")", d_fresnelc, kAppend, 0, true, f_fresnelc, b_fresnelc, nullptr, "", nullptr, true},
    {FnId::dilog, "Li₂(", ")", d_dilog, kAppend, 0, true, polylog::dilog_f64, ArbBall::dilog, s_dilog,
     "", nullptr, true},
    {FnId::trigamma, "ψ₁(", ")", nullptr, kAppend, 0, false, ball::trigamma_f64, ArbBall::trigamma,
     nullptr, "", nullptr, true},
};

}  // namespace

std::span<const UnarySpec> special_specs() { return kSpecial; }

}  // namespace primitive
}  // namespace vantorel
