#pragma once
// Verification of closed forms: a closed form is evaluated at up to three
// admissible parameter points and compared with a 192-bit double-exponential
// quadrature (or a direct sum) of the integral that defines it. A form the
// check cannot confirm is withheld (E-PROB-005); a defining integral that
// fails to decay at every point means the quantity does not exist
// (E-PROB-006). The quadrature is a high-precision estimate, not an
// enclosure: the comparison tolerance absorbs the difference.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/prob/ball_quad.hpp"
#include "core/prob/dists.hpp"
#include "core/prob/mod.hpp"

namespace vantorel::verify {

inline constexpr std::size_t MAX_POINT_SYMBOLS = 4;
inline constexpr std::size_t MAX_ADMISSIBLE_POINTS = 3;
inline constexpr std::uint32_t QUAD_PREC = 192;
inline constexpr int DE_MAX_LEVELS = 10;
inline constexpr double DE_T_MAX = 4.4;
inline constexpr double DE_TOL = 1e-20;

struct VerifyEvidence {
  std::uint32_t passed = 0;
  double max_relative = 0;
  std::uint32_t prec = VERIFY_PREC;
  bool fourier = false;
};

// ---- points and comparisons ------------------------------------------------------
// Every constraint evaluates to a ball with midpoint above 1/2 (decided true).
bool point_is_admissible(const IdList& constraints, const AdmissiblePoint& point, ExprPool& pool);
// At most three points binding the free symbols of closed, integrand and the
// laws' parameters (var and ∞ excluded) to candidate values of the kinds.
std::vector<AdmissiblePoint> admissible_points(ExprId closed, ExprId integrand, ExprId var, const Distribution& dist,
                                               const Distribution* other, const IdList& extra, ExprPool& pool);
// |mid − q| against max(16·(e + rad), 1e-12·max(1, |q|)); the relative
// discrepancy on success.
std::expected<double, ProbError> compare_with_quadrature(const ArbBall& closed, const BigFloat& q, const BigFloat& e);
double relative_difference(const BigFloat& p, const BigFloat& q);
std::expected<void, ProbError> check_relative(const BigFloat& p, const BigFloat& q, std::string_view label);
std::expected<void, ProbError> check_absolute(const BigFloat& p, const BigFloat& q, const BigFloat& tail,
                                              std::string_view label);
// A double as the failure texts print it: fixed point, 17 decimals.
std::string fixed17(const BigFloat& x);
std::optional<SideCondition> constraint_side_condition(ExprId constraint, ExprPool& pool);
// "prob_verified_against_quadrature", carrying the undecided constraints.
RewriteStep verified_step(ExprId value, const Distribution& dist, ExprPool& pool);

// ---- expression preparation --------------------------------------------------------
using FrozenList = std::vector<std::pair<ExprId, ArbBall>>;
// Every two-argument max or min call of e, its arguments rewritten first,
// replaced by what `pick(is_max, a, b)` gives (nullopt keeps the call).
// Only sums, products, powers and calls are entered; each distinct node
// once, so shared sub-terms cost their node count.
ExprId rewrite_max_min(ExprId e, ExprPool& pool,
                       const std::function<std::optional<ExprId>(bool, ExprId, ExprId)>& pick);
ExprId max_min_to_piecewise(ExprId e, ExprPool& pool);
// Compound parts free of var become "_prob_k<n>" symbols bound to their balls.
ExprId freeze_constants(ExprId e, ExprId var, const AdmissiblePoint& point, ExprPool& pool, FrozenList& list,
                        int depth = 0);

// Neither NaN nor infinite.
inline bool finite(const BigFloat& x) { return mpfr_number_p(x.get()) != 0; }

// ---- double-exponential quadrature at 192 bits -------------------------------------
// A value at a point, or none (not evaluable, NaN or infinite).
using QuadIntegrand = std::function<std::optional<BigFloat>(const BigFloat&)>;

struct QuadRange {
  enum Tag : std::uint8_t { Whole, PositiveHalf, Finite };
  Tag tag = Whole;
  BigFloat a{QUAD_PREC}, b{QUAD_PREC};  // Finite
  static QuadRange finite(BigFloat a, BigFloat b) {
    QuadRange r;
    r.tag = Finite;
    r.a = std::move(a);
    r.b = std::move(b);
    return r;
  }
  static QuadRange of(Tag t) {
    QuadRange r;
    r.tag = t;
    return r;
  }
};

struct MassLocation {
  enum Tag : std::uint8_t { Found, Zero, Failed };
  Tag tag = Failed;
  BigFloat center{QUAD_PREC}, half_width{QUAD_PREC};
};

using Hint = std::optional<std::pair<BigFloat, BigFloat>>;  // centre, half-width

struct QuadOutcome {
  // Stopped: the budget ran out; the stop is carried for the caller to return.
  enum Tag : std::uint8_t { Converged, FailsToDecay, NotConverged, Stopped };
  Tag tag = NotConverged;
  BigFloat value{QUAD_PREC}, error{QUAD_PREC};
  std::optional<BudgetExceeded> stop;
  // Converged with a ball enclosure: value ± error holds the exact integral.
  bool rigorous = false;
  std::string why;  // what the quadrature could not do, when it is not Converged
  static QuadOutcome of(Tag t) {
    QuadOutcome o;
    o.tag = t;
    return o;
  }
  static QuadOutcome converged(BigFloat value, BigFloat error) {
    QuadOutcome o;
    o.tag = Converged;
    o.value = std::move(value);
    o.error = std::move(error);
    return o;
  }
};

QuadOutcome de_integrate(const QuadIntegrand& f, const QuadRange& range);
QuadOutcome de_integrate_left_of(const QuadIntegrand& f, const BigFloat& c);
QuadOutcome de_integrate_right_of(const QuadIntegrand& f, const BigFloat& c);
MassLocation locate_mass(const QuadIntegrand& f, bool log_scale);
QuadOutcome de_sum(const QuadIntegrand& f, const QuadRange& range, const Hint& hint);

// ---- defining integrals and sums at a point ----------------------------------------
// An expression in var made callable at a point: constants frozen, pi, the
// point and the frozen symbols bound.
struct PointIntegrand {
  BallEnv env{VERIFY_PREC};
  ExprId var, expr;
  const ExprPool* pool = nullptr;
  // Set when every node of expr has a plain evaluation (point_evaluable):
  // the bound values as floats (midpoints of the balls), var's included.
  bool plain = false;
  std::unordered_map<ExprId, BigFloat> values;
  mutable std::vector<BigFloat> scratch;
};
// Sums, products, powers, exp, log, sqrt, gamma, cos and sin over numbers and
// symbols.
bool point_evaluable(ExprId e, const ExprPool& pool);
// The plain 192-bit value of a `plain` integrand at x; none when not finite.
std::optional<BigFloat> point_value(const PointIntegrand& f, const BigFloat& x);
PointIntegrand integrand(ExprId expr, ExprId var, const AdmissiblePoint& point, ExprPool& pool);
QuadIntegrand callable(PointIntegrand& f);

struct QuadDomain {
  QuadRange range;
  Hint hint;
};
// The range of the law at the point, where its mass lies, and its density
// integrating to 1 within 1e-10; none skips the point.
std::expected<std::optional<QuadDomain>, BudgetExceeded> prepare_domain(ExprId density, ExprId var,
                                                                        const Support& support,
                                                                        const AdmissiblePoint& point, ExprPool& pool);
// ∫ expr over the domain (split at the kinks), or Σ over the discrete support.
QuadOutcome quadrature_gate(ExprId expr, ExprId var, const Support& support, const QuadDomain* domain,
                            const std::vector<BigFloat>& kinks, const AdmissiblePoint& point, ExprPool& pool);
// ∫ density from the lower end of the support up to x (continuous laws).
QuadOutcome cdf_quadrature(ExprId density, ExprId var, const Support& support, const BigFloat& x,
                           const AdmissiblePoint& point, ExprPool& pool);
std::optional<BigFloat> quadrature_value(ExprId expr, ExprId var, const QuadRange& range,
                                         const AdmissiblePoint& point, ExprPool& pool);

// ---- ball enclosures -----------------------------------------------------------------
// The defining integral (or sum) of expr over the law at the point as a ball
// holding its exact value; none, with the reason, when it was not enclosed.
struct BallDefining {
  std::optional<ArbBall> value;
  std::string why;
};
// The exact value of a float as an Integer or Rational node.
ExprId exact_float_node(const BigFloat& x, ExprPool& pool);
// `accuracy` sets the quadrature's precision and tolerances: a caller that
// only needs a few digits (a check at 1e-12) asks for no more.
BallDefining ball_defining(ExprId expr, ExprId var, const Distribution& dist, const AdmissiblePoint& point,
                           ExprPool& pool, const ballquad::Options& accuracy = {});

// F(x) of a continuous law for x in a ball (an enclosure), from its density
// integrated on the law's standard variable; none when not enclosed.
std::optional<ArbBall> ball_cdf_at(const Distribution& dist, ExprId var, const ArbBall& x, const AdmissiblePoint& point,
                                   ExprPool& pool);
// x at the standard variable's value z, as a ball.
std::optional<ArbBall> ball_x_of_standard(const Distribution& dist, ExprId var, const BigFloat& z,
                                          const AdmissiblePoint& point, ExprPool& pool);

// ---- gates -------------------------------------------------------------------------
// A test knob: every gate compares the closed form plus this offset (0
// outside the tests), so the tests can show that a slightly wrong form is
// refused by each gate.
std::atomic<double>& closed_form_offset();
ArbBall offset_closed(ArbBall closed);
void offset_closed(BigFloat& closed);

ProbResult<VerifyEvidence> check_at_points(const std::vector<AdmissiblePoint>& points, ExprId closed,
                                           ExprId integrand, ExprId var, const Distribution& dist,
                                           const IdList& kinks, ExprPool& pool);
ProbResult<VerifyEvidence> verify_expectation(ExprId closed, ExprId integrand, ExprId var, const Distribution& dist,
                                              const IdList& kinks, ExprPool& pool);
ProbResult<VerifyEvidence> verify_expectation_pair(ExprId closed, ExprId integrand, ExprId var,
                                                   const Distribution& dist, const Distribution& other,
                                                   const IdList& extra, ExprPool& pool);
// G(argument) against E[g(X, t)] at up to two sample arguments per point
// (the generating functions); `extra` constrains the parameter points (the
// convergence strip at an argument that is not a plain symbol).
ProbResult<VerifyEvidence> genfun_gate(ExprId closed, ExprId integrand, ExprId var, ExprId argument,
                                       const IdList& samples, const Distribution& dist, ExprPool& pool,
                                       const IdList& extra = {});
// c · Π m_r^k, m_r the r-th central moment about `mean`.
struct CumulantTerm {
  std::int32_t coefficient;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> factors;  // (order r, power k)
};
// κ against its polynomial in central moments, each moment integrated
// separately and the relative errors propagated to first order.
ProbResult<VerifyEvidence> cumulant_gate(ExprId closed, const std::vector<CumulantTerm>& terms, ExprId mean,
                                         ExprId var, const Distribution& dist, ExprPool& pool);
// Only detects divergence: DoesNotExist when the divergence of ∫ f(x)·p(x)
// is proved (proved_divergence); a quadrature that fails to decay proves
// nothing.
ProbResult<void> expectation_converges(ExprId integrand, ExprId var, const Distribution& dist, ExprPool& pool);
// The reason ∫ integrand over the law's support provably diverges (a limit
// comparison test at the ends of the support, for an integrand and law free
// of parameters), or none when no such proof was found.
std::optional<std::string> proved_divergence(ExprId integrand, ExprId var, const Distribution& dist, ExprPool& pool);

}  // namespace vantorel::verify

namespace vantorel::ball {
// The integrand's value at x: the midpoint of its ball, none when absent.
std::optional<BigFloat> eval_at_point(verify::PointIntegrand& f, const BigFloat& x);
}  // namespace vantorel::ball
