#pragma once
// Integration by parts: the driver's last tier. ∫ u dv = u·v − ∫ v du over
// LIATE-ordered splits, a chain of up to three steps per split with the
// driver integrating dv and v·du (never by parts again: the integrator it
// passes on is nested inside an attempt by parts, and nested attempts decline), a cyclic test for integrals that come back
// as a rational multiple of themselves, and the radical and power normal
// forms that give the driver smaller equivalent integrands.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/integrate/driver/integrator.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::by_parts {

// The value of rules::simplify.
ExprId simp(ExprId e, ExprPool& pool);

// ---- the tier -----------------------------------------------------------------------
// An antiderivative of f with the one step "int_by_parts" appended, or none
// (steps unchanged; always none inside another attempt by parts). The
// production integrator's by-parts tier (core/startup).
std::optional<ExprId> integrate_by_parts_tier(ExprId f, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                              const Integrator& integrator);

// Smaller is preferred.
enum class LiateClass : std::uint8_t { Log = 0, InverseTrig = 1, Algebraic = 2, Trig = 3, Exponential = 4, Other = 5 };

struct PartsSplit {
  ExprId u;
  ExprId dv;
  LiateClass cls;
  bool whole;  // u is the whole integrand, dv the Integer 1
};

// Never empty; in the order to try.
std::vector<PartsSplit> candidate_splits(ExprId f, ExprId x, ExprPool& pool);
LiateClass liate_class(ExprId e, ExprId x, const ExprPool& pool);
// sin, cos, tan, sec, csc, cot, sinh, cosh, tanh, coth.
bool is_trig_name(std::string_view name);
// Structural: Piecewise, predicates, quantifiers, BigO and RootSum are never
// free of x here, whatever they hold (the chain cannot integrate them).
bool is_free_of_var(ExprId e, ExprId x, const ExprPool& pool);
// Add, Mul, Pow and Func: the kinds the module's walks enter.
using kernel::is_arith_kind;
// n occurs in e below Add, Mul, Pow and Func nodes.
bool contains(ExprId e, ExprId n, const ExprPool& pool);
IdList dependent_factors(const IdList& factors, ExprId x, const ExprPool& pool);
IdList constant_factors(const IdList& factors, ExprId x, const ExprPool& pool);
// The polynomial degree of e in x; none for anything that is not a
// polynomial with non-negative Integer powers of x itself.
std::optional<std::uint32_t> degree_in_var(ExprId e, ExprId x, const ExprPool& pool);

// ---- the chain ------------------------------------------------------------------------
// An antiderivative of f along one split, or none; the sub-integrals by
// `integrator`.
std::optional<ExprId> integrate_split(ExprId f, const PartsSplit& split, ExprId x, ExprPool& pool,
                                      const Integrator& integrator);

// Probe points of the numeric comparisons.
inline constexpr double kSignedProbes[10] = {0.1237, -0.1237, 0.3719, -0.3719, 0.6113,
                                             -0.6113, 1.4231, -1.4231, 2.8123, -2.8123};
inline constexpr double kRatioProbes[10] = {0.3719, 0.9137, 1.4231, 2.1719, 2.8123,
                                            3.6411, 4.4507, 5.2903, 6.1013, 7.3331};

// ---- normal forms ---------------------------------------------------------------------
// Integer powers pushed through products and powers; sqrt(g)^k split into
// g^(k/2)·sqrt(g)^(±1).
ExprId normalize_powers(ExprId e, ExprPool& pool);
// A product of two or more square roots as one root (powers of x pulled out
// in front); none when it does not apply.
std::optional<ExprId> merge_sqrt_factors(ExprId e, ExprId x, ExprPool& pool);
ExprId merge_sqrt_products(ExprId e, ExprId x, ExprPool& pool);
// sqrt(q²·r) → q·sqrt(r) for integer polynomial radicands.
ExprId extract_square_factors(ExprId e, ExprId x, ExprPool& pool);
// (outer, inner) with a = outer²·inner over the integers; none without a
// repeated factor.
std::optional<std::pair<ExprId, ExprId>> square_part(ExprId a, ExprId x, ExprPool& pool);
// sqrt(n/d) → sqrt(n)/sqrt(d) with the signs that agree numerically.
ExprId split_sqrt_quotients(ExprId e, ExprId x, ExprPool& pool);
std::optional<std::pair<ExprId, ExprId>> best_sqrt_split(ExprId g, const std::vector<std::pair<ExprId, ExprId>>& pairs,
                                                         ExprId x, ExprPool& pool);
// a and b agree (relative 1e-9) at every signed probe point where both are
// finite: (no mismatch, number of points compared).
std::pair<bool, unsigned> probe_agreement(ExprId a, ExprId b, ExprId x, const ExprPool& pool);
std::pair<bool, unsigned> sqrt_split_agreement(ExprId g, ExprId n, ExprId d, ExprId x, ExprPool& pool);
// (p + o·sqrt(g))^(−n) → ((p − o·sqrt(g))/(p² − o²·g))^n.
ExprId rationalize_denominators(ExprId e, ExprPool& pool);
// Terms with equal non-numeric parts added up exactly.
ExprId combine_like_terms(ExprId e, ExprPool& pool);
std::pair<BigRat, ExprId> split_coefficient(ExprId e, ExprPool& pool);
IdList collect_sqrts(ExprId e, const ExprPool& pool);
IdList collect_dependent_sqrts(ExprId e, ExprId x, const ExprPool& pool);
ExprId product_of(const IdList& factors, ExprPool& pool);
ExprId negate(ExprId e, ExprPool& pool);
bool is_one(ExprId e, const ExprPool& pool);
bool is_zero(ExprId e, const ExprPool& pool);

}  // namespace vantorel::by_parts
