#pragma once
// Indefinite integration: what the module offers.
//
// - core_integrate: the driver. It runs the tiers of its integrator
//   (integrator.hpp) in their order; the production table holds the Risch
//   dispatcher, the algebraic-function route, the log-derivative rule, two
//   non-elementarity notes, the substitution tier with the table-rule engine
//   and the rational integrators (over Q, and over Q(params) for integrands
//   with parameters), then the Risch–Norman tier, the rewrite
//   tier (hyperbolic functions, constant bases and multiple angles in the
//   forms the others read), the special-function and by-parts tiers, each
//   behind a budget gate. It returns the first
//   antiderivative found. A budget stop ends the call at once and is
//   returned unchanged; when every tier declines the error is "not
//   implemented" with the first recorded decline.
// - engine::substitution_tier: the rule engine, rational-function
//   integration, then a verified u-substitution search.
// - engine::integrate_by_rules: the table-rule engine.
// - error.hpp: IntegrateError and the budget gate; check.hpp: the
//   antiderivative check; structure.hpp: structural tests and the notes;
//   integrator.hpp: the table of tiers and the nesting of a call;
//   risch/tower/tower.hpp: generators and decompositions over one level.
//
// Results are antiderivatives without a constant of integration, in the pool
// of the integrand. Every route that accepts a candidate by test verifies it
// (check.hpp); the rule engine's table rules are correct by construction.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/integrate/driver/check.hpp"
#include "core/integrate/driver/error.hpp"
#include "core/integrate/driver/integrator.hpp"
#include "core/integrate/driver/structure.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

// ∫ f dx by the tiers of `integrator`. Re-entrant: tiers call it again for
// sub-integrals, with the integrator they were given (nested where needed).
IntegrateOutcome core_integrate(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);

namespace engine {

// e^-1.
inline ExprId inverse(ExprId e, ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }

// The derivation of a tier's result: `steps`, then one step `rule` (f → the
// simplified F; none when rule is null), then the simplifier's steps.
Derivation simplified_derivation(const char* rule, ExprId f, ExprId F, ExprPool& pool,
                                 std::vector<RewriteStep> steps = {});

// ---- tiers of the driver -----------------------------------------------------------------
// f = c·(u′/u)·log(u)^n with c rational and one log generator: the
// derivation "log_derivative_rule" and the simplifier's steps; none when the
// shape does not match.
std::optional<Derivation> log_derivative_tier(ExprId f, ExprId x, ExprPool& pool);
// What the driver does with an error that ends the call: a NonElementary
// gets one attempt with the integrator's fallback tiers (special functions),
// behind budget gates; every other error is returned unchanged.
IntegrateOutcome special_function_tier(IntegrateError err, ExprId f, ExprId x, ExprPool& pool,
                                       const Integrator& integrator);

// ---- substitution tier ------------------------------------------------------------------
// Searched to depth 2; the tier itself runs at depths 0 to 3.
inline constexpr std::int32_t kMaxSubstitutionDepth = 3;
inline constexpr std::size_t kMaxCandidates = 12;
// The rule engine, then the integrator's substitution-stage tiers, then the
// search; the search's nested tiers run with no root sums.
IntegrateOutcome substitution_tier(ExprId f, ExprId x, ExprPool& pool, std::int32_t depth,
                                   const Integrator& integrator);
// An antiderivative (verified against f), nothing, or a budget stop. With
// `conditions`, the conditions the antiderivative holds under are appended:
// u′ ≠ 0 when u′ is a parameter expression of unknown sign (the search divides
// by it), and the inner integral's conditions with u put back for t.
std::expected<std::optional<ExprId>, IntegrateError> u_substitution_search(
    ExprId f, ExprId x, ExprPool& pool, std::int32_t depth, const Integrator& integrator,
    std::vector<SideCondition>* conditions = nullptr);
// Appends the substitution candidates of e (bases of powers and arguments of
// calls that depend on x and are not x), depth first, each once.
void substitution_candidates(ExprId e, ExprId x, const ExprPool& pool, IdList& list,
                             std::unordered_set<ExprId>& taken);
// 1/e built structurally: factor-wise for a product, a negated exponent for
// a power, else e^-1.
ExprId reciprocal(ExprId e, ExprPool& pool);

// ---- rule engine ----------------------------------------------------------------------------
// ∫ expr dx by the table rules, appending one step per rule that fires. The
// rules that integrate again do so with `integrator`.
std::expected<ExprId, IntegrateError> integrate_by_rules(ExprId expr, ExprId x, ExprPool& pool,
                                                         std::vector<RewriteStep>& steps,
                                                         const Integrator& integrator);

// How the rule engine sees one node relative to x.
struct NodeView {
  enum class Kind : std::uint8_t { Var, Const, Add, Mul, Pow, Func, Other };
  Kind kind = Kind::Other;
  IdList children;   // terms of Add, factors of Mul
  ExprId base, exp;  // Pow
  std::string name;  // Func with exactly one argument
  ExprId arg;        // Func
};
NodeView node_view(const ExprPool& pool, ExprId id, ExprId x);

// F(x)^n with F an inverse trigonometric or hyperbolic call of x itself, n
// an Integer ≥ 1 (1 for the plain call): (name, n).
std::optional<std::pair<std::string, std::int64_t>> match_inverse_trig_power(ExprId e, ExprId x,
                                                                              const ExprPool& pool);
// d/dx F(x) as the rule engine builds it; none for another name.
std::optional<ExprId> inverse_trig_derivative(std::string_view name, ExprId x, ExprPool& pool);
// ∫ R·F(x)^n dx by repeated integration by parts; none when a sub-integral fails.
std::optional<ExprId> inverse_trig_parts(ExprId R, std::string_view name, std::int64_t n, ExprId x,
                                         ExprPool& pool, const Integrator& integrator);
// ∫ R dx term by term through the driver (steps dropped); none on any failure.
std::optional<ExprId> integrate_termwise_by_driver(ExprId R, ExprId x, ExprPool& pool,
                                                   const Integrator& integrator);
// ∫ P·sin(u) or P·cos(u) dx for a polynomial P and u linear with
// coefficient a, by tabular integration by parts.
std::optional<ExprId> poly_trig_parts(ExprId P, bool is_sin, ExprId u, ExprId a, ExprId x, ExprPool& pool);

// Keeps a rule's candidate when the antiderivative check does not reject it
// (and no budget stop came up meanwhile), appending the step `rule` with
// the conditions under which the candidate holds.
std::optional<ExprId> accept_candidate(const char* rule, ExprId expr, ExprId candidate, ExprId x, ExprPool& pool,
                                       std::vector<RewriteStep>& steps, std::vector<SideCondition> conditions = {});

// ---- closed-form rules (rules 1 to 6) --------------------------------------------------
// Each returns an antiderivative (after appending its step) or passes. Rules
// 1 to 4 are in rules_parts.cpp.
using ClosedFormRule = std::optional<ExprId> (*)(ExprId expr, ExprId x, ExprPool& pool,
                                                 std::vector<RewriteStep>& steps, const Integrator& integrator);
std::optional<ExprId> rule_x_exp(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                 const Integrator& integrator);
std::optional<ExprId> rule_inverse_trig(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                        const Integrator& integrator);
std::optional<ExprId> rule_poly_trig(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                     const Integrator& integrator);
std::optional<ExprId> rule_exp_trig(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                    const Integrator& integrator);
// Rule 5: squares of sec, csc and tan of a linear argument, then products of
// two to eight sines and cosines of linear arguments by product-to-sum.
std::optional<ExprId> trig_rules(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                 const Integrator& integrator);
// Rule 6: sin(u)^-n and cos(u)^-n, 1 ≤ n ≤ 8, u linear.
std::optional<ExprId> reciprocal_trig_power_rule(ExprId expr, ExprId x, ExprPool& pool,
                                                 std::vector<RewriteStep>& steps, const Integrator& integrator);
// Rule 7: t = tan(x/2) for rational expressions in sin(x), cos(x), tan(x)
// holding the reciprocal of a trigonometric expression, integrated in t with no root
// sums. A budget stop of the nested integration is returned as the error;
// every other failure passes (none).
std::expected<std::optional<ExprId>, IntegrateError> weierstrass_rule(ExprId expr, ExprId x, ExprPool& pool,
                                                                      std::vector<RewriteStep>& steps,
                                                                      const Integrator& integrator);
// ∫ c·sin(u) or c·cos(u) dx; c·f(u)·x when u is not linear in x.
ExprId integrate_trig_term(ExprId c, ExprId u, bool is_sine, ExprId x, ExprPool& pool);
// ∫ csc(u)^n du and ∫ sec(u)^n du for n ≥ 1, as functions of u.
ExprId csc_power_integral(ExprId u, std::int64_t n, ExprPool& pool);
ExprId sec_power_integral(ExprId u, std::int64_t n, ExprPool& pool);
// sin(x), cos(x) or tan(x) of exactly x, below sums, products, powers and
// one-argument calls.
bool contains_trig_of_var(ExprId e, ExprId x, const ExprPool& pool);
// Pow(base, negative Integer) somewhere, the base holding a trig call of x
// (a sum, or a power of sin, cos or tan itself as in sin³x/cos⁴x).
bool has_trig_reciprocal(ExprId e, ExprId x, const ExprPool& pool);
// expr with sin(x), cos(x), tan(x) written in t = tan(x/2); none when x
// occurs any other way.
std::optional<ExprId> weierstrass_rewrite(ExprId e, ExprId x, ExprId t, ExprPool& pool);

}  // namespace engine
}  // namespace vantorel
