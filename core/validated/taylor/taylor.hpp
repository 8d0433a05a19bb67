#pragma once
// Taylor models: rigorous enclosures of real functions over a box.
//
// A model over a box of n variables is a polynomial in normalised variables
// t ∈ [-1, 1]^n with ball coefficients plus a remainder ball: for every point
// of the box, the function's value lies in the ball evaluation of the
// polynomial at the point's normalised coordinates plus the remainder. Box
// variable i with interval [lo, hi] is x_i = m_i + r_i·t_i.
//
// Everything here rests on ArbBall, whose every operation returns a ball
// holding all exact results; nothing adds rounding control of its own.
// Literal numbers become balls that contain them exactly at any precision,
// and the walker works at no fewer than 64 bits, so factorials up to 25! and
// counting numbers are exact: the requested precision only decides how
// tight a result is, never whether it is true.
//
// Models are plain owned values; a walk context (TaylorBox) belongs to one
// thread. The pool is only read.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "core/validated/taylor/error.hpp"

namespace vantorel {

class ExprPool;

// One exponent per box variable, in box order; all zeros is the constant term.
using Exponents = std::vector<std::uint32_t>;

template <class T>
using Validated = std::expected<T, ValidatedError>;

struct TaylorModel {
  std::size_t nvars = 0;
  // Products keep no term of total degree above it.
  std::size_t order = 0;
  // Lexicographic order of the exponents: every loop, and so every rounding,
  // is deterministic. Coefficients that cancel to zero stay.
  std::map<Exponents, ArbBall> coeffs;
  ArbBall remainder;
  std::uint32_t prec = 0;

  // ---- construction (precision 0 panics) ------------------------------------------
  static TaylorModel zero(std::size_t nvars, std::size_t order, std::uint32_t prec);
  static TaylorModel constant(ArbBall c, std::size_t nvars, std::size_t order, std::uint32_t prec);
  // centre + half_width·t_i; i < nvars.
  static TaylorModel variable(std::size_t i, const BigFloat& centre, const BigFloat& half_width,
                              std::size_t nvars, std::size_t order, std::uint32_t prec);

  // A ball holding the polynomial part over [-1, 1]^n: the constant term,
  // ±|c| for a term with an odd exponent, hull(0, c) for one with only even
  // exponents. The remainder is NOT included; range() adds it.
  ArbBall bound() const;
  // bound() + remainder: every value the model stands for.
  ArbBall range() const;
  // The constant coefficient, or none.
  const ArbBall* constant_term() const;

  // ---- arithmetic ---------------------------------------------------------------------
  void add_term(const Exponents& e, ArbBall c);
  TaylorModel add_constant(ArbBall c) const&;
  TaylorModel add_constant(ArbBall c) &&;  // reuses this model's terms
  static TaylorModel add(const TaylorModel& a, const TaylorModel& b);  // a's nvars, order, prec
  static TaylorModel add(TaylorModel&& a, const TaylorModel& b);
  void add_in_place(const TaylorModel& b);                             // *this = add(*this, b)
  static TaylorModel neg(const TaylorModel& m);
  static TaylorModel sub(const TaylorModel& a, const TaylorModel& b);
  static TaylorModel scale(const TaylorModel& m, const ArbBall& c);
  // Truncated at the smaller order, at the larger precision; dropped terms
  // and the remainder cross terms go into the remainder.
  static TaylorModel mul(const TaylorModel& a, const TaylorModel& b);
  // The same with the polynomial bounds of a and b already known.
  static TaylorModel mul(const TaylorModel& a, const TaylorModel& b, const ArbBall& a_bound, const ArbBall& b_bound);
  static TaylorModel powu(const TaylorModel& m, std::uint32_t n);
  // a · (1/b); the reciprocal rule's error as it is.
  static Validated<TaylorModel> div(const TaylorModel& a, const TaylorModel& b);

  // ---- series composition -----------------------------------------------------------
  struct Split;
  // x0 = midpoint of the constant coefficient (0 without one), h = m − x0.
  Split split_constant() const;
  // Σ c_k h^k (k ≤ h's order, Horner's scheme) plus [−R, R] in the remainder.
  // Needs at least order + 1 coefficients.
  static TaylorModel compose_series(const TaylorModel& h, std::span<const ArbBall> c, const BigFloat& R);
};

struct TaylorModel::Split {
  BigFloat x0;
  TaylorModel h;
};

namespace taylor {

inline constexpr std::size_t MAX_TAYLOR_ORDER = 24;
// The least precision the walker and the rules compute at.
inline constexpr std::uint32_t kMinWorkingPrecision = 64;

// Success, or NotFinite(label) when a coefficient or the remainder is NaN or infinite.
Validated<void> check_finite(const TaylorModel& m, const std::string& label);
// ∫ over t ∈ [−1, 1] of a model of one variable.
Validated<ArbBall> integrate_normalized_1d(const TaylorModel& m);

// ---- series tools --------------------------------------------------------------------
// An upper bound of |r|^(n+1).
BigFloat lagrange_remainder(std::size_t n, std::uint32_t prec, const ArbBall& r);
// n! as a ball that contains it at any precision.
ArbBall factorial_ball(std::uint32_t n, std::uint32_t prec);
// a / b, or DomainViolation "division by an interval containing zero".
Validated<ArbBall> ball_div(const ArbBall& a, const ArbBall& b);
// Upper bound of Σ_{j≥k} u^j / j with u = r/rho < 1; none otherwise.
std::optional<BigFloat> log_series_tail_bound(const BigFloat& r, const BigFloat& rho, std::uint32_t k,
                                              std::uint32_t prec);
// Upper bound of |M|·Σ_{j≥k} u^j with u = r/rho < 1; none otherwise.
std::optional<BigFloat> cauchy_tail_bound(const ArbBall& M, const BigFloat& r, const BigFloat& rho,
                                          std::uint32_t k, std::uint32_t prec);
// b when present and strictly below a, else a.
BigFloat float_min(const BigFloat& a, const std::optional<BigFloat>& b);
// A point ball at an upper bound of the larger of Γ(lo − rho) and
// Γ(hi + rho), so of Γ over [lo − rho, hi + rho] (Γ is log-convex on the
// positive axis); none when lo − rho ≤ 0 or the bound overflows.
std::optional<ArbBall> gamma_endpoint_max(const BigFloat& lo, const BigFloat& hi, const BigFloat& rho,
                                          std::uint32_t prec);
// cosh(π·(x + rho)·rho).
ArbBall fresnel_disk_bound(const BigFloat& x, const BigFloat& rho, std::uint32_t prec);

// ---- function rules: a model of f(T), or why there is none ------------------------------
Validated<TaylorModel> rule_exp(const TaylorModel& t);
Validated<TaylorModel> rule_log(const TaylorModel& t);
Validated<TaylorModel> rule_recip(const TaylorModel& t);
Validated<TaylorModel> rule_sqrt(const TaylorModel& t);
// T^k for |k| < 2^32 (negative k through the reciprocal).
Validated<TaylorModel> rule_powi(const TaylorModel& t, std::int64_t k);
// exp(c · log T).
Validated<TaylorModel> rule_pow(const TaylorModel& t, const ArbBall& c);
// T or −T when the range has one sign; DomainViolation when it straddles 0.
Validated<TaylorModel> rule_abs(const TaylorModel& t);

// Trigonometric functions (trig.cpp); `sine` selects sin over cos.
Validated<TaylorModel> rule_trig(const TaylorModel& t, bool sine);
Validated<TaylorModel> rule_tan(const TaylorModel& t);
Validated<TaylorModel> rule_atan(const TaylorModel& t);
Validated<TaylorModel> rule_asin(const TaylorModel& t);
Validated<TaylorModel> rule_acos(const TaylorModel& t);

// Hyperbolic functions (hyperbolic.cpp); `sinh` selects sinh over cosh.
Validated<TaylorModel> rule_hyperbolic(const TaylorModel& t, bool sinh);
Validated<TaylorModel> rule_tanh(const TaylorModel& t);
Validated<TaylorModel> rule_asinh(const TaylorModel& t);
Validated<TaylorModel> rule_acosh(const TaylorModel& t);
Validated<TaylorModel> rule_atanh(const TaylorModel& t);
// g_0 … g_(N−1): the Taylor coefficients at X0 of (x² + s)^(−1/2), s = ±1.
Validated<std::vector<ArbBall>> inverse_hyperbolic_series(const ArbBall& X0, int s, std::size_t N,
                                                          std::uint32_t prec);

// The error function (erf.cpp).
Validated<TaylorModel> rule_erf(const TaylorModel& t);
Validated<TaylorModel> rule_erfc(const TaylorModel& t);

// Γ, ψ and ψ′ through the Hurwitz zeta function (gamma.cpp).
Validated<TaylorModel> rule_gamma(const TaylorModel& t);
Validated<TaylorModel> rule_digamma(const TaylorModel& t);
Validated<TaylorModel> rule_trigamma(const TaylorModel& t);
// ζ(2, a), …, ζ(m, a) for a ball a > 0 (empty for m < 2), by Euler–Maclaurin
// summation after 100 direct terms.
Validated<std::vector<ArbBall>> hurwitz_zeta(const ArbBall& a, std::uint32_t m, std::uint32_t prec);
// B_0 … B_96, exact, built once per process.
const std::vector<BigRat>& bernoulli_table();

// The dilogarithm Li2 (dilog.cpp).
Validated<TaylorModel> rule_dilog(const TaylorModel& t);
// g_0 … g_(n−1): the Taylor coefficients at X0 of −log(1 − x)/x.
Validated<std::vector<ArbBall>> dilog_derivative_coeffs(const ArbBall& X0, std::size_t n, std::uint32_t prec);
// A ball whose upper end bounds |log(1 − z)/z| within distance rho of [a, b];
// none when that neighbourhood reaches 1.
std::optional<ArbBall> dilog_derivative_bound(const BigFloat& a, const BigFloat& b, const BigFloat& rho,
                                              std::uint32_t prec);

// Fresnel integrals and Bessel J0, J1 (fresnel_bessel.cpp); `sine` selects S over C.
Validated<TaylorModel> rule_fresnel(const TaylorModel& t, bool sine);
Validated<TaylorModel> rule_bessel(const TaylorModel& t, int nu);

// The principal branch of Lambert W (lambert.cpp).
Validated<TaylorModel> rule_lambert_w(const TaylorModel& t);
// p_1 … p_count with W^(k) = e^(−kW)·p_k(W)/(1 + W)^(2k−1), coefficients lowest degree first.
std::vector<std::vector<BigInt>> lambert_w_polynomials(std::size_t count);

// The exponential-integral family (expint.cpp).
enum class ExpintSeries : std::uint8_t { Ei = 0, Si = 1, Ci = 2, Shi = 3, Chi = 4 };
// Σ_{i≥1} a_i T^i, the entire part of the kind's function, evaluated on the
// origin-centred series with a rigorous tail bound; at most 256 terms.
Validated<TaylorModel> rule_expint(const TaylorModel& t, ExpintSeries kind);
Validated<TaylorModel> rule_ei(const TaylorModel& t);
Validated<TaylorModel> rule_ci(const TaylorModel& t);
Validated<TaylorModel> rule_chi(const TaylorModel& t);
Validated<TaylorModel> rule_li(const TaylorModel& t);

// ---- models of expressions -------------------------------------------------------------
struct BoxEntry {
  ExprId var;
  BigFloat lo, hi;
};

// The context of one walk over one box.
struct TaylorBox {
  IdList vars;                // box order; the first entry of a repeated variable is used
  std::vector<BigFloat> mids;  // per entry, of the span of [lo, hi]
  std::vector<BigFloat> rads;
  const ExprPool* pool = nullptr;
  std::unordered_map<ExprId, TaylorModel> memo;
  std::size_t order = 0;
  std::uint32_t prec = 0;
};

// Checks the box and the order (InvalidRequest) and maps every entry to
// [−1, 1]. The precision is raised to kMinWorkingPrecision when below it.
Validated<TaylorBox> setup_box(const ExprPool& pool, std::span<const BoxEntry> box, std::size_t order,
                               std::uint32_t prec);
// The model of an expression; shared sub-expressions are built once per context.
Validated<TaylorModel> from_expr(TaylorBox& box, ExprId e);
// Whether a one-argument function of that name has a rule.
bool has_rule(std::string_view name);

}  // namespace taylor

namespace expint {

// log T for the Ci and Chi rules: DomainViolation "<name>(x) is complex for
// x ≤ 0" when the range of T reaches 0 or below, else taylor::rule_log(T).
Validated<TaylorModel> log_guard_ball(const TaylorModel& t, std::string_view name);

}  // namespace expint
}  // namespace vantorel
