#pragma once
// Algebraic-function integration: integrands with a square root or a
// higher radical of an expression in x.
//
// algebraic::dispatch is the "algebraic" tier of the integrator. It runs the
// routes below in a fixed order and returns the first that settles the
// integral:
//   1. genus-zero parametrisation of a linear fractional radicand
//   2. the simple-radical Risch route        (roots of index ≥ 3)
//   3. the arcsine route of a quadratic
//   4. the integrator of A + B·√P
//   5–7. the three Euler substitutions
//   8. the generator substitution            (generator_subst.hpp)
//   9. the integrator of A + B·√P again: its refusal is the final one
//   10. the power pullback                   (pullback.hpp)
// A route answers an antiderivative (with its steps, its own step last), an
// error that ends the chain, or "not applicable" (nothing). The integrator of
// A + B·√P passes on with NotImplemented. The simple-radical route's
// NonElementary is turned into a decline: that route does not look at the
// logarithmic part, so it proves nothing.
//
// Non-elementarity is claimed only on a proof: the certified residue divisor
// of B·√P dx (curve.hpp) is empty and the Risch equation has no rational
// solution, or FIND-ORDER proves the divisor of infinite order; every other
// dead end is a refusal.
//
// The closed forms and the rational Risch equation are exact and returned
// without a probe; a solution of the square-root Risch equation is checked
// exactly by substitution.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/integrate/driver/gate.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/risch/alg_field.hpp"
#include "core/integrate/risch/rational_rde.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

namespace algebraic {

// A route's outcome: an antiderivative, an error that ends the chain, or
// nothing (not applicable).
using RouteResult = TierOutcome;

// The largest radical index a route builds a field for: x^(1/n) costs a
// minimal polynomial of n + 1 coefficients and n components, so larger
// indices are not applicable rather than allocated.
inline constexpr std::int64_t kMaxRadicalIndex = 64;

// ∫ f dx by the route chain; never "not applicable".
IntegrateOutcome dispatch(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// dispatch as the integrator's tier.
TierOutcome tier(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);

// ∫ A + B·√P: the single square-root generator g, f = A + B·g; A by the
// rule engine, B·g by genus_zero::integrate_b_sqrt_p; the simplified sum
// with the step "algebraic_risch" last.
IntegrateOutcome integrate_sqrt(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// Appends the square-root generator candidates of e: sqrt calls of one
// argument and powers with a Rational exponent (not descended into).
void collect_sqrt_generators(ExprId e, const ExprPool& pool, IdList& list);
// e = A + B·g with A, B free of g; none when e uses g some other way, or
// inverts an element of zero norm.
std::optional<std::pair<ExprId, ExprId>> split_sqrt(ExprId e, ExprId g, ExprId d, ExprPool& pool);
// An Integer or Rational node equal to 0 (nothing is simplified).
bool is_zero(ExprId e, const ExprPool& pool);
// Whether some node of e satisfies found(node); each distinct node is
// looked at once.
template <class Found>
bool any_node(ExprId e, const ExprPool& pool, Found&& found) {
  std::unordered_set<ExprId> visited;
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    const ExprData& n = pool.node(id);
    if (found(n)) return true;
    n.for_each_child([&](ExprId c) { stack.push_back(c); });
  }
  return false;
}

}  // namespace algebraic

// a + b·√d over expression ids, built structurally.
namespace sqrt_pair {
struct Pair {
  ExprId a, b;
};
Pair one(ExprPool& pool);
Pair from_rational(ExprId a, ExprPool& pool);
Pair from_radical(ExprId b, ExprPool& pool);
Pair mul(const Pair& p, const Pair& q, ExprId d, ExprPool& pool);
// The n-th power; a negative n inverts through the norm a² − b²·d, and a
// norm that simplifies to 0 has no inverse (none).
std::optional<Pair> pow(const Pair& p, std::int64_t n, ExprId d, ExprPool& pool);
}  // namespace sqrt_pair

namespace genus_zero {
using Steps = std::vector<RewriteStep>;
using Result = std::expected<ExprId, IntegrateError>;

// ∫ B·g dx, g = √P, B free of g: closed forms for deg P ≤ 2, the Risch
// equation for the algebraic part above. Appends its steps to L.
Result integrate_b_sqrt_p(ExprId B, ExprId P, ExprId g, ExprId x, ExprPool& pool, Steps& L,
                          const Integrator& integrator);
// The syntactic degree of e in x (no expansion); none for a shape that is
// not a monomial sum.
std::optional<std::uint32_t> degree_in_var(ExprId e, ExprId x, const ExprPool& pool);
// e as an integer polynomial in x, coefficients lowest first.
std::optional<std::vector<BigInt>> integer_coeffs(ExprId e, ExprId x, const ExprPool& pool);
// e holds no free occurrence of the node v (any node, not only a symbol).
using vantorel::is_free_of_var;
// (factors free of x, the others), each in the given order.
std::pair<IdList, IdList> split_free_factors(const IdList& factors, ExprId x, const ExprPool& pool);
// 1 for n = 0, P for n = 1, else P^n.
ExprId pow_node(ExprId P, std::int64_t n, ExprPool& pool);
// num, or num·den^-1.
ExprId ratfn_expr(const QPoly& num, const QPoly& den, ExprId x, ExprPool& pool);

// The closed forms for radicands of degree 0, 1, 2.
Result sqrt_const(ExprId B, ExprId g, ExprId x, ExprPool& pool, Steps& L, const Integrator& integrator);
Result sqrt_linear(ExprId B, ExprId P, ExprId g, ExprId x, ExprPool& pool, Steps& L);
Result sqrt_quadratic(ExprId B, ExprId P, ExprId g, ExprId x, ExprPool& pool, Steps& L);
// J = ∫ √(a·x² + b·x + c) dx, G the square-root node.
ExprId sqrt_quad_terms(ExprId G, ExprId x, ExprId a, ExprId b, ExprId c, ExprPool& pool);
// I0 = ∫ dx/√(a·x² + b·x + c) = log(2√a·G + 2a·x + b)/√a.
ExprId log_quadratic_term(ExprId G, ExprId x, ExprId a, ExprId b, ExprPool& pool);
// ∫ P^k·√P dx for k = −1, 0, 1 (P quadratic); none for another k.
std::optional<ExprId> sqrt_quad_power(std::int64_t k, ExprId P, ExprId G, ExprId x, ExprId a, ExprId b, ExprId c,
                                      ExprPool& pool, Steps& L);
}  // namespace genus_zero

// y′ + (P′/(2P))·y = b/e over Q(x): the algebraic part y·√P of ∫ (b/e)·√P.
namespace sqrt_rde {
struct Solved {
  QPoly p, q;  // y = p/q, q monic
};
struct NoRationalSolution {};
struct Undecided {};
using Outcome = std::variant<Solved, NoRationalSolution, Undecided>;
// Largest numerator degree of the ansatz.
inline constexpr std::int64_t kMaxDegree = 512;
Outcome solve(const QPoly& P, const QPoly& b, const QPoly& e);
}  // namespace sqrt_rde

namespace jacobian_torsion {
// ∫ f dx for one radical P^(1/n), 3 ≤ n ≤ kMaxRadicalIndex: each component
// A_m·α^m of f in the basis 1, α, …, α^(n−1) by its own Risch equation over
// Q(x) (component 0 by the rule engine).
algebraic::RouteResult simple_radical_risch(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// NotImplemented "∫ {f} dx: the Risch differential equation for a
// simple-radical component could not be decided: {e}".
IntegrateError simple_radical_undecided(ExprId f, RischRdeError e, const ExprPool& pool);
}  // namespace jacobian_torsion

// Substitution routes and the acceptance test of their candidates.
namespace parametrize {
// n as a rational.
inline BigRat q(std::int64_t n) { return BigRat(BigInt(n), BigInt(1)); }

// Sample points and boxes found for the gate.
struct SampleSet {
  std::vector<double> points;
  std::vector<std::pair<double, double>> boxes;
};
// A substitution placeholder ("$euler…", "$param…"): a result holding one
// was not written back in x.
bool is_placeholder_name(std::string_view name);
bool has_placeholder(ExprId e, const ExprPool& pool);
// Every cbrt(a) as a^(1/3), for the evaluator.
ExprId cbrt_as_power(ExprId e, ExprPool& pool);
// Grids of 481 points on [−6, 6], then [−60, 60] when the first gave at most
// three points: in the three longest runs of points where R > 0.001 and
// |f| < 1e6, four points at fifths and the box between the sixths (kept
// when wider than four grid steps).
SampleSet sample_search(ExprId R, ExprId f, ExprId x, const ExprPool& pool);
// The gate's settings for a substituted candidate: the symbolic stage, then
// `min_samples` pre-screened samples (tolerance 1e-7), then at least one of
// two boxes certified (Taylor order 6, residual 1e-7, 96 bits).
gate::GateConfig candidate_config(std::uint32_t min_samples);
// F is accepted as ∫ f dx (R the radicand) when it holds no placeholder and
// the gate certifies it: a residual simplifying to 0, or two agreeing
// samples and a certified box.
bool verify_candidate(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool);

// ∫ Σ c_k·w^k/√(K − w²) dw = asin_coeff·asin(w/√K) + root_coeff(w)·√(K − w²).
struct ArcsinParts {
  BigRat asin_coeff;
  QPoly root_coeff;
};
ArcsinParts arcsin_reduce(const QPoly& c, const BigRat& K);
// Polynomial multiples of odd powers of √R, R quadratic with a negative
// leading coefficient and positive somewhere; nothing otherwise.
algebraic::RouteResult arcsin_quadratic(ExprId f, ExprId x, ExprPool& pool);
// A rationalising substitution as a map of expressions in x (and its
// radical) into its variable t; none for what it does not carry over.
struct Pullback {
  ExprId t;
  std::function<std::optional<ExprId>(ExprId)> rewrite;
};
// d/dx F − f is proved zero exactly: its pullback is the zero rational
// function of t once square roots of rationals are split off. False means
// "not proved", never "wrong".
bool residual_vanishes(ExprId F, ExprId f, ExprId x, const Pullback& pullback, ExprPool& pool);
// d/dx F − f is proved zero exactly in Q(x)[√R, √c₁, …] with the roots as
// independent symbols (R a polynomial of degree ≥ 1, every root of a
// positive rational multiple of R through √R). False means "not proved".
bool residual_vanishes_over_root(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool);
// F or its square-root normal form G, the first that is proved exactly
// (residual_vanishes with `exact` when given, residual_vanishes_over_root)
// or else accepted by verify_candidate, G before F: (accepted, the
// accepted form).
std::pair<bool, ExprId> accept_candidate(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool,
                                         const Pullback* exact = nullptr);

// ---- radicals and the rewriting of an integrand into a new variable ----------
// One radical radicand^(1/index); equal radicands are one id in the pool.
struct Radical {
  std::int64_t index;
  ExprId radicand;
  bool operator==(const Radical&) const = default;
};
// Appends the radicals of e in order of first appearance, each shared node
// looked at once: bases of Rational powers with a denominator above 1, sqrt
// and cbrt calls, each depending on x. Bases of such powers and arguments of
// calls are not searched further.
void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& list);
// The radical of e when it has exactly one distinct radical.
std::optional<Radical> unique_radical(ExprId e, ExprId x, const ExprPool& pool);
// e, a non-constant rational function of x, equals num/den (by
// cross-multiplication).
bool matches_radicand(ExprId e, const QPoly& num, const QPoly& den, ExprId x, const ExprPool& pool);
// c1·X + c0.
ExprId affine(ExprPool& pool, ExprId X, const BigRat& c1, const BigRat& c0);
// e rewritten in a new variable: x becomes `image`, and every power of the
// radicand num/den (R^(p/q), sqrt(R), cbrt(R)) a power of the new variable's
// radical. None when some part depends on x any other way, or a power of the
// radical is not an integer power of its image. Nothing is simplified.
//   rewrite_param: R^(1/n) = s, so R^(p/q) = s^(p·n/q).
//   rewrite_euler: √R = y (R a polynomial), so R^(p/q) = y^(2p/q).
//   rewrite_split: √R = A·B (R a polynomial), so R^(p/q) = A^k·B^k, k = 2p/q,
//   and an integer power of a rewritten product goes to each factor.
std::optional<ExprId> rewrite_param(ExprId e, ExprId x, const QPoly& num, const QPoly& den, std::int64_t n,
                                    ExprId s, ExprId image, ExprPool& pool);
std::optional<ExprId> rewrite_euler(ExprId e, ExprId x, const QPoly& num, ExprId y, ExprId image, ExprPool& pool);
std::optional<ExprId> rewrite_split(ExprId e, ExprId x, const QPoly& num, ExprId A, ExprId B, ExprId image,
                                    ExprPool& pool);
// e^k with the power taken into each factor of a product and into the
// exponent of an integer power.
ExprId pow_distribute(ExprId e, std::int32_t k, ExprPool& pool);

// ---- Euler substitutions and the genus-zero parametrisation -----------------------
// A rational point (x0, y0) of y² = a·x² + b·x + c, disc = b² − 4ac ≠ 0: a
// root when disc is a square, else the first x0 = h/g (g = 1 … 12, |h| ≤ 144)
// where the quadratic is the square of a positive rational.
std::optional<std::pair<BigRat, BigRat>> conic_point(const BigRat& a, const BigRat& b, const BigRat& c,
                                                     const BigRat& disc);
// ∫ h dt term by term: the factors free of t stay outside, the rest must be
// a rational function of t, integrated by the driver. None on any failure.
std::optional<ExprId> integrate_termwise(ExprId h, ExprId t, ExprPool& pool, const Integrator& integrator);
// √R of a quadratic R in a rational variable t: √R = t − √a·x, or
// √R = x·t + √c, with √a or √c rational.
algebraic::RouteResult euler(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// a > 0 not a rational square: R = a·((x + p)² + q), x + p = (t² − q)/(2t),
// √R = √a·(t² + q)/(2t), √a kept as a symbol until the end.
algebraic::RouteResult euler_general(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// The line of slope t through a rational point of y² = R.
algebraic::RouteResult euler_conic_point(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// One radical R^(1/n) of a linear fractional R: x = (a0 − d0·s^n)/(d1·s^n − a1).
algebraic::RouteResult genus0_parametrize(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
}  // namespace parametrize

// (p + q·√P)/r over Q[x], and expressions rewritten into that shape.
namespace sqrt_normal {
// Degrees and exponents beyond these make a conversion give none.
inline constexpr std::int64_t kMaxExponent = 32;
inline constexpr std::int64_t kMaxDegree = 64;
struct SqrtTriple {
  QPoly p, q, r;
  static SqrtTriple one();
  static SqrtTriple mul(const SqrtTriple& s, const SqrtTriple& t, const QPoly& P);
  static std::optional<SqrtTriple> pow(const SqrtTriple& t, std::int64_t n, const QPoly& P);
  // Trimmed, without a common factor, r monic (unless zero).
  static SqrtTriple normalize(SqrtTriple t);
};
// e with every square root of R as one node sqrt(R expanded), and every part
// rational in x and that root as p/r + (q/r)·sqrt(R); e itself when R is not
// a polynomial of degree ≥ 1. Not simplified.
ExprId normal_form(ExprId e, ExprId R, ExprId x, ExprPool& pool);
ExprId canonicalize_radicals(ExprId e, const QPoly& P, ExprId x, ExprId S, ExprPool& pool);
ExprId rewrite(ExprId e, ExprId S, const QPoly& P, ExprId x, ExprPool& pool);
std::optional<SqrtTriple> to_triple(ExprId e, ExprId S, const QPoly& P, ExprId x, ExprPool& pool);
}  // namespace sqrt_normal

// Root sums written out with rationals and square roots.
namespace rootsum_expand {
struct Explicit {
  ExprId value;
};
// The two roots of t² + b·t + c; disc = b² − 4c. All three are constants.
struct QuadraticPair {
  ExprId b, c, disc;
};
using ExpressibleRoot = std::variant<Explicit, QuadraticPair>;

// e with every RootSum written out and normalised, up to a locally constant
// term (the sum over a conjugate pair takes continuous arguments for its
// logarithms where the body is linear in them); e itself when it has none;
// nothing when one cannot be written out (a root of a factor of degree ≥ 3
// that is not a biquadratic, a nested root sum, a body the conjugate
// evaluation does not handle). For antiderivatives.
std::optional<ExprId> expand(ExprId e, ExprPool& pool);
// The roots of p: rational roots split off (numerators and denominators
// from divisors up to 4096), then a linear, quadratic or biquadratic rest.
std::optional<std::vector<ExpressibleRoot>> expressible_roots(const QPoly& p, ExprPool& pool);
// expressible_roots succeeds on the polynomial (constant term first): what
// the rational integrator asks before it returns a root sum.
bool has_expressible_roots(std::span<const BigRat> coefficients, ExprPool& pool);
// t⁴ + P·t² + Q as two quadratic factors.
std::optional<std::vector<ExpressibleRoot>> biquadratic_roots(const BigRat& P, const BigRat& Q, ExprPool& pool);
// √r with square factors (below 10⁴) taken out: 8 → 2·√2, 1/8 → √2/4.
ExprId sqrt_rational(const BigRat& r, ExprPool& pool);
ExprId sqrt_expr(ExprId e, ExprPool& pool);
ExprId negate(ExprId e, ExprPool& pool);
// (re, im) of f at t = α + iβ, α and β real; sums, products, integer powers
// up to ±64 and log only. With continuous_arguments, the imaginary part of
// a log of a polynomial in x is its polynomial_argument: continuous in x,
// but off the principal value by a locally constant term; for a caller
// that wants an antiderivative and f linear in its logs.
std::optional<std::pair<ExprId, ExprId>> complex_eval(ExprId f, ExprId t, ExprId alpha, ExprId beta,
                                                      ExprPool& pool, bool continuous_arguments = false);
// arg(g) at t = α + iβ up to a locally constant term, for g a polynomial in
// its one symbol x besides t with coefficients free of x: a sum of
// arctangents of real polynomials in x, continuous on ℝ (log_to_atan.cpp).
// None for any other g, a real g, or a coefficient it cannot tell from 0.
std::optional<ExprId> polynomial_argument(ExprId g, ExprId t, ExprId alpha, ExprId beta, ExprPool& pool);
// sqrt(g)^k, |k| ≥ 2, as g^⌊k/2⌋ (times sqrt(g) for odd k).
ExprId fold_sqrt_powers(ExprId e, ExprPool& pool);
// Sums with like terms (same non-numeric factors) combined.
ExprId collect_like_terms(ExprId e, ExprPool& pool);
}  // namespace rootsum_expand

}  // namespace vantorel
