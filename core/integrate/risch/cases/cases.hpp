#pragma once
// The Risch dispatcher and the exponential case over Q(x).
//
// risch::dispatch is the "risch" tier of the integrator: it tries the special
// routes for radicals and exponentials of algebraic functions, then reads the
// transcendental generators of the integrand and hands one chosen level to
// the exponential or the logarithmic case; in a mixed tower whose exponential
// case declines it integrates a sum term by term. risch::is_applicable says
// when the tier runs at all.
//
// The exponential case writes f as rest + Σ c_k·θ^k over θ = exp(η) and
// solves v′ + k·η′·v = c_k for each component (rational_rde.hpp): v·θ^k is
// then the antiderivative of c_k·θ^k. A component without a solution in the
// proved bounds is a proof of non-elementarity (NonElementary); every
// undecided situation (a cap, a coefficient outside the supported fields, an
// exponential that may be algebraic) is NotImplemented. A rational function
// of θ alone with η′ constant is integrated in t = θ instead (exp_rational.cpp),
// its coefficients in Q or in Q(params).
//
// The radical-over-exponential substitution integrates u^(1/n)-radicals of a
// linear polynomial u in one exponential exp(a·x) by w = u^(1/n), through the
// full integrator, and keeps the result after a numeric check of its
// derivative.
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/risch/alg_field.hpp"
#include "core/integrate/risch/nf_convert.hpp"
#include "core/integrate/risch/number_field_rde.hpp"
#include "core/integrate/risch/radical_ext.hpp"
#include "core/integrate/risch/rational_rde.hpp"
#include "core/integrate/risch/tower/tower.hpp"

namespace vantorel {

using RischResult = std::expected<ExprId, IntegrateError>;

namespace risch {
// The dispatcher applies: an exponential the exponential case is meant for,
// a logarithmic-case shape, one radical over a transcendental level, or both
// exponential and logarithmic generators.
bool is_applicable(ExprId f, ExprId x, const ExprPool& pool);
// ∫ f dx: an antiderivative with its steps, or an error (never "not
// applicable"). Plain declines name the generators.
IntegrateOutcome dispatch(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// The two as the integrator's tier.
bool tier_applies(ExprId f, ExprId x, const ExprPool& pool, const Integrator& integrator);
TierOutcome tier(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// "Risch: generators [...] involve interactions not yet supported (...)".
std::string generators_message(const std::vector<TowerGen>& gens, const ExprPool& pool);
}  // namespace risch

// The exponential case on the level θ = exp(η); the rest (terms that are not
// c·θ^k with k ≠ 0) goes to the rule engine.
RischResult integrate_exp_tower(ExprId f, const TowerGen& level, ExprId x, ExprPool& pool,
                                std::vector<RewriteStep>& steps, const Integrator& integrator);
// The logarithmic case on the level θ = log(u): f as a polynomial in θ,
// the top coefficient's pole test over a number field, then the polynomial
// part integrated from the top degree down.
RischResult integrate_log_tower(ExprId f, const TowerGen& level, ExprId x, ExprPool& pool,
                                std::vector<RewriteStep>& steps, const Integrator& integrator);

namespace log_case {
// The shape the logarithmic case is tried on: a power log(w)^n (n ≥ 2), or a
// product of a log with a factor depending on x, below sums, products and
// powers. A bare c·log(w) is left to the table rules.
bool is_log_poly(ExprId f, ExprId x, const ExprPool& pool);
// The index of the last entry that is not the Integer 0 (0 when none is).
std::size_t top_nonzero_index(const IdList& c, const ExprPool& pool);
// Σ c_k·θ^k (c lowest degree first) integrated from the top degree down.
RischResult deriv_poly(const IdList& c, ExprId theta, ExprId u, ExprId x, ExprPool& pool,
                       std::vector<RewriteStep>& steps, const Integrator& integrator);
// ∫ e dx in the level below θ: the rules, rational integration over Q, the
// rational part and the rational integral over a number field, then the
// whole integrator, guarded against re-entering it for the same
// (coefficient, θ, x) on this thread. With allow_generator false an
// antiderivative holding θ is refused.
RischResult integrate_base(ExprId e, ExprId theta, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                           bool allow_generator, const Integrator& integrator);
// k with s = k·u′/u, k free of x.
std::optional<ExprId> log_derivative_multiple(ExprId s, ExprId u, ExprId x, ExprPool& pool);
// A rational y over the number field of e's radicals with y′ = e.
std::optional<ExprId> rational_part_over_k(ExprId e, ExprId x, ExprPool& pool);
// The proof that the top coefficient c[n] is not a derivative plus a
// constant multiple of u′/u over the number field of its radicals; none
// when the test does not apply or decides nothing.
std::optional<IntegrateError> pole_test(const IdList& c, std::size_t n, ExprId u, ExprId x, ExprPool& pool);
}  // namespace log_case

namespace tower_integrate {
struct TowerRadical {
  std::int64_t index;
  ExprId radicand;
};
// The radicals of f whose radicand depends on x and holds an exponential or
// logarithmic generator (the index is the exponent's denominator), in walk
// order; the walk does not look inside function arguments.
void collect_tower_radicals(ExprId f, ExprId x, const ExprPool& pool, std::vector<TowerRadical>& out);
// The one distinct such radical of f; none when there is none or several.
std::optional<TowerRadical> single_tower_radical(ExprId f, ExprId x, const ExprPool& pool);
// ∫ f dx for f in K(P^(1/n)), K = Q(x)(θ) the one level of the radicand:
// the step "risch_radical_over_transcendental", the residue criterion's
// NonElementary, or none (not applicable).
std::optional<IntegrateOutcome> radical_over_transcendental(ExprId f, ExprId x, ExprPool& pool,
                                                            const Integrator& integrator);
// ∫ exp(η)·R dx with η a polynomial and R in K(P^(1/n)): the step
// "risch_exp_times_radical_over_tower", or none.
std::optional<IntegrateOutcome> exp_times_radical(ExprId f, ExprId x, ExprPool& pool);

// True when the residues of f = Σ c_j·y^j (y^n = A over the level of the
// node θ) at the poles in θ are provably not all constant: a proof that f
// has no elementary antiderivative. False when the test does not apply,
// fails or finds nothing. A coefficient pair fires only when a 128-bit ball
// of its Wronskian excludes zero at a sample point.
bool residue_criterion_fails(const TExprPoly& c, const TExpr& A, ExprId theta, std::int64_t n, ExprId x,
                             ExprPool& pool);
// W is provably not zero: at one of the sample points 0.37, 0.91, 1.73,
// 2.59, 3.42 its 128-bit ball is finite and excludes zero. A point without
// a ball (a parameter, a domain error) says nothing.
bool wronskian_nonzero(ExprId W, ExprId x, const ExprPool& pool);
// (numerator, denominator) of e without cancellation.
std::pair<ExprId, ExprId> numer_denom(ExprId e, ExprPool& pool);
// The coefficients of z^0 … z^n of R by Taylor expansion at z = 0.
IdList z_coefficients(ExprId R, ExprId z, std::int64_t n, ExprPool& pool);
}  // namespace tower_integrate

namespace exp_case {
// The exponential case's shape test (exponentials of linear arguments,
// alone or times x, are left to the table rules).
bool is_exp_poly(ExprId f, ExprId x, const ExprPool& pool);
// A square root or a rational power of something depending on x.
bool has_var_radical(ExprId e, ExprId x, const ExprPool& pool);
// θ^k: 1, θ, or exp(k·η).
ExprId exp_power(std::int64_t k, ExprId eta, ExprId theta, ExprPool& pool);

// The component c·θ^k, k ≠ 0, for a polynomial η′ = P_eta: a polynomial,
// rational, or polynomial-in-one-logarithm coefficient.
RischResult poly_eta_component(ExprId c, std::int64_t k, const QPoly& P_eta, ExprId eta_prime, ExprId eta,
                               ExprId theta, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps);
// All components for a rational η′ = R_eta that is not a polynomial; k0 is
// the antiderivative of the rest.
RischResult rational_eta(ExprId k0, const std::vector<std::pair<ExprId, std::int64_t>>& components, ExprId eta,
                         ExprId theta, const RatFn& R_eta, ExprId x, ExprPool& pool,
                         std::vector<RewriteStep>& steps);

// All components for a transcendental η′: the trivial component, the
// Laurent cascade over an inner exponential φ = η′ with φ′ = φ, and the
// simple-pole criterion; everything else undecided.
RischResult nested_exp(ExprId k0, const std::vector<std::pair<ExprId, std::int64_t>>& components, ExprId eta,
                       ExprId theta, ExprId eta_prime, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps);
// The Laurent cascade span beyond which it is not attempted.
inline constexpr std::int64_t kMaxCascadeSpan = 64;

// NonElementary: v′ + k·η′·v = c has no rational solution.
IntegrateError no_solution_error(std::int64_t k, ExprId eta_prime, ExprId c, ExprId eta, const ExprPool& pool);
// NotImplemented: "the Risch differential equation for {d} could not be decided: {e}".
IntegrateError undecided_error(const std::string& description, RischRdeError e);
// The coefficient solvers for a component coefficient in an algebraic
// extension of Q(x), tried in this order after the rational and
// number-field routes: c = A + B·√P, c in Q(x)(P^(1/n)) with n ≥ 3, c in
// Q(x)(√p, √q), c in Q(x)(√(a + √b)). Each answers none (not applicable),
// the antiderivative κ·(S·θ^k) with one step, or a verdict: NonElementary
// when an equation provably has no solution in the field, NotImplemented
// when one is undecided.
struct RadicalCoeffInput {
  ExprId c;               // the factor of the coefficient that depends on x
  std::int64_t k;         // the power of θ, nonzero
  const QPoly& eta_prime; // η′, a polynomial
  ExprId theta_k;         // θ^k
  ExprId kappa;           // the factor free of x (1 when none)
  ExprId c_k;             // the whole coefficient, for messages and the step
  ExprId x;
};
using CoeffSolver = std::optional<RischResult> (*)(const RadicalCoeffInput& in, ExprPool& pool,
                                                    std::vector<RewriteStep>& steps);
std::optional<RischResult> sqrt_coeff(const RadicalCoeffInput& in, ExprPool& pool, std::vector<RewriteStep>& steps);
std::optional<RischResult> radical_coeff(const RadicalCoeffInput& in, ExprPool& pool,
                                         std::vector<RewriteStep>& steps);
std::optional<RischResult> compositum_coeff(const RadicalCoeffInput& in, ExprPool& pool,
                                            std::vector<RewriteStep>& steps);
std::optional<RischResult> nested_radical_coeff(const RadicalCoeffInput& in, ExprPool& pool,
                                                std::vector<RewriteStep>& steps);
inline constexpr CoeffSolver kRadicalCoeffSolvers[] = {sqrt_coeff, radical_coeff, compositum_coeff,
                                                       nested_radical_coeff};

// A + B·√P for a fixed P (not stored), as unreduced fractions: sums and
// products multiply numerators and denominators out without any gcd.
struct SqrtElem {
  QPoly a_num, a_den, b_num, b_den;
  static SqrtElem one();
  static SqrtElem sqrt();
  static SqrtElem mul(const SqrtElem& a, const SqrtElem& b, const QPoly& P);
  // a^m; none for a negative m when the norm A² − B²·P is zero, and for
  // |m| above exp_algebraic::kMaxConvertedPower.
  static std::optional<SqrtElem> pow(const SqrtElem& a, std::int64_t m, const QPoly& P);
};
// e as A + B·√P, where `node` is the square root √P found in e (sqrt(g) or
// g^(1/2)); none for anything else.
std::optional<SqrtElem> sqrt_decompose(ExprId e, ExprId node, const QPoly& P, ExprId x, const ExprPool& pool);
// Σ v_j·P^(j/n) as an expression (exponents in lowest terms).
ExprId radical_sum_expr(const RatFnPoly& v, std::uint64_t n, const QPoly& P, ExprId x, ExprPool& pool);
// The nested radicand a + √b of R (b not a square); none otherwise.
std::optional<std::pair<QPoly, QPoly>> match_nested_radicand(ExprId R, ExprId x, const ExprPool& pool);
// f a rational function of θ = exp(η) alone with η′ = c free of x, and not
// a Laurent polynomial in θ: ∫ f dx = ∫ f(t)/(c·t) dt at t = θ, the
// integral in t by the whole integrator (rational functions over Q and over
// Q(params)), under c ≠ 0 when c is a parameter expression. None when f
// has another shape; an error when the integral in t fails.
std::optional<RischResult> rational_in_generator(ExprId f, ExprId theta, ExprId eta, ExprId x, ExprPool& pool,
                                                 std::vector<RewriteStep>& steps, const Integrator& integrator);
}  // namespace exp_case

// The exponential of an algebraic function (the dispatcher's third special
// route) and the numeric spot checks of assembled antiderivatives.
namespace exp_algebraic {
// Radical fields of a larger index are not attempted: the field stores n + 1
// coefficients, the quick ansätze have n·(k + 1) unknowns, and the answer's
// exponents j/n are built from 32-bit integers.
inline constexpr std::int64_t kMaxRadicalIndex = 16;
// ∫ R·exp(β) dx with β, R in one radical field; none when not applicable.
std::optional<IntegrateOutcome> integrate(ExprId f, ExprId x, ExprPool& pool);
// The single exp(β) nodes of e whose argument `applies`, without repeats.
void collect_exp_nodes(ExprId e, ExprId x, const ExprPool& pool, IdList& out);
// f·E^(−1) simplified, term by term when f is a sum so that every E cancels.
ExprId divide_by_exp(ExprId f, ExprId E, ExprPool& pool);
// β depends on x, holds no exp/log generator and has exactly one radical.
bool applies(ExprId beta, ExprId x, const ExprPool& pool);
// gate::eval_f64 with its literals converted toward zero; NaN and
// infinities pass through; none where the gate cannot evaluate.
std::optional<double> eval_f64_at(ExprId e, ExprId x, const ExprPool& pool, double at);
// F′ agrees with f within 1e-6·(1 + |f|) at the probes 0.55, 1.3, 2.1, 3.4;
// probes without a finite integrand value are skipped, two must agree.
bool verify_probes_lenient(ExprId F, ExprId f, ExprId x, ExprPool& pool);
// Three probes taken in order from 0.55, 1.3, 2.1, 3.4, 4.7 must agree;
// probes without a finite integrand value are skipped, any other probe that
// does not agree fails at once.
bool verify_probes_strict(ExprId F, ExprId f, ExprId x, ExprPool& pool);
}  // namespace exp_algebraic


// b alone when a is the Integer 1, else a·b.
ExprId mul_unless_one(ExprId a, ExprId b, ExprPool& pool);
// (factors of c free of x, the others), each side 1, the factor, or a product.
std::pair<ExprId, ExprId> split_var_factors(ExprId c, ExprId x, ExprPool& pool);

namespace radical_ext {
// ∫ E·R dx, E = exp(η) with η′ = eta_prime, R in K(y), y^n = u over the
// level of the node θ: each power of y is one Risch equation in K, solved
// separately; the answer is kept after an exact check in K(y) and the
// strict probe test. None (not applicable) on every failure.
std::optional<IntegrateOutcome> integrate_exp_times_radical(const Level& level, ExprId theta, ExprId E,
                                                            const RatFn& eta_prime, ExprId f, std::size_t n,
                                                            ExprId u, ExprId x, ExprPool& pool);
}  // namespace radical_ext

namespace radical_subst {
// ∫ f dx by w = u^(1/n); none (not applicable) on every refusal and failure.
std::optional<Derivation> radical_over_exp(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// genus1_log::eval_f64.
std::optional<double> eval_f64(ExprId e, ExprId x, double value, const ExprPool& pool);
}  // namespace radical_subst

}  // namespace vantorel
