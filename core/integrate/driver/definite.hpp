#pragma once
// Definite integration: ∫ₐᵇ f dx exactly, or a refusal that says why.
//
// Over the whole real line the residue route (residue_theorem.hpp) goes
// first. Every other integral, and every whole-line integral that route
// declines, goes through the fundamental theorem: F from core_integrate with
// the caller's integrator, then F(b) − F(a) is returned only when an exact
// pole check and the numeric guards below find no pole, blow-up,
// parameter-dependent pole, undefined stretch or jump of F inside the
// interval, and the difference is a finite real expression free of x; a
// pole whose place depends on the parameters is kept off the interval by a
// condition of the answer where it can be stated exactly
// (parameter_pole_conditions). Every refusal is IntegrateError::NotImplemented
// with its message; errors of core_integrate pass through unchanged.
//
// The guards work on doubles with fixed grids, so their behaviour is
// reproducible. The undefined-stretch and jump scans also run when f or F
// has parameters, once per assignment of the parameter probe, so a branch
// jump of F is not hidden by a symbolic constant.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/calculus/limits/limits.hpp"
#include "core/integrate/driver/error.hpp"
#include "core/integrate/driver/integrator.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::engine {

IntegrateOutcome integrate_definite(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                    const Integrator& integrator);
// The fundamental-theorem route, with already simplified bounds.
IntegrateOutcome definite_ftc(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                              const Integrator& integrator);
// F at a bound: a limit at an infinite bound, a substitution at a finite one.
// `inside`: the side of a finite bound on which the interval lies; where F
// has no value at the bound (a pole, log 0, tan(π/2)) its one-sided limit
// from that side is taken instead, and an infinite one is divergence. A
// power of a parameter exponent whose base tends to 0 (∞ at an infinite
// bound) has its limit taken under the convergence condition (the exponent
// positive, or negative), which goes to `conditions` with the limit's own.
std::expected<ExprId, std::string> antiderivative_at_bound(ExprId F, ExprId x, ExprId bound, ExprPool& pool,
                                                           LimitDirection inside = LimitDirection::Plus,
                                                           std::vector<SideCondition>* conditions = nullptr);

// The points strictly inside (lo, hi) where F jumps by construction: the
// poles of a tan(k·x + q·π) the half-angle substitution leaves, ascending and
// exact. Empty when there are none or a bound is not finite; nothing when
// there are too many, or one cannot be told apart from a bound.
std::optional<IdList> antiderivative_cuts(ExprId F, ExprId x, ExprId lo, ExprId hi, ExprPool& pool);

// The side conditions of F's steps that involve x, discharged on [lo, hi]
// (lo ≤ hi as numbers, either may be infinite): a Positive one (the window
// of a formula) must be linear in x and hold inside, else the refusal text;
// a linear NonZero one that changes sign inside gives its root as a cut
// point, exact, ascending with the others. A NonZero one that cannot be
// decided is left alone unless `strict` (F cannot be evaluated, so no scan
// would see where its pieces meet).
std::expected<IdList, std::string> discharge_window(const std::vector<RewriteStep>& steps, ExprId x, ExprId lo,
                                                    ExprId hi, bool strict, ExprPool& pool);
// ∫ₐᵇ k/√P(x) dx (P of degree 3 or 4, rational bounds) by x = r + 1/t for a
// rational root r of P beside [a, b]: the component of P there becomes the
// window of the formula in t. None when no root serves.
std::optional<IntegrateOutcome> through_a_root(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                               const Integrator& integrator);
// Whether F evaluates to a finite double at half or more of the points of
// (lo, hi) where f does: the scans of F can see it there.
bool antiderivative_evaluable(ExprId F, ExprId f, ExprId x, double lo, double hi, const ExprPool& pool);

// Whether a validated enclosure of ∫ₐᵇ f dx (finite numeric bounds, the
// installed provider) agrees with `value` within 1e-9 (relative): a numeric
// check of a result for its report, never a route to one.
bool definite_confirmed(ExprId f, ExprId x, ExprId a, ExprId b, ExprId value, ExprPool& pool);

// ---- predicates and evaluations -------------------------------------------------------
// "∞", or the product of −1 and "∞" with exactly these two factors.
bool is_infinite(ExprId e, const ExprPool& pool);
// The simplified bound as a double: ±∞ for the infinite ones.
std::optional<double> bound_value_f64(ExprId e, ExprPool& pool);
// The same, but only finite values.
std::optional<double> finite_value_f64(ExprId e, ExprPool& pool);
bool depends_on(ExprId e, ExprId x, const ExprPool& pool);
bool has_infinity_or_pole(ExprId e, const ExprPool& pool);
// Why the double value of d shows it is not a finite real number, if it does.
std::optional<std::string> difference_defect(ExprId d, const ExprPool& pool);
// Symbols other than x, "∞", "pi" and the imaginary unit, in order of first
// occurrence.
IdList collect_parameters(ExprId e, ExprId x, const ExprPool& pool);

// ---- the guards ------------------------------------------------------------------------
using ParameterValues = std::unordered_map<ExprId, double>;
using Finding = std::optional<std::string>;

// The exact check: a real root of the polynomial denominator of f in [lo, hi],
// decided in exact arithmetic against the ends (`lo_exact` and `hi_exact`
// when the ends are rational, else the doubles, with a root within their
// rounding of an end counted as on it). A root where the numerator is no
// polynomial counts unless the integrand has a finite limit there.
Finding exact_pole_check(ExprId f, ExprId x, double lo, double hi, ExprPool& pool,
                         const std::optional<BigRat>& lo_exact = std::nullopt,
                         const std::optional<BigRat>& hi_exact = std::nullopt);
// |f| far above its median somewhere strictly inside (lo, hi); an infinite
// end is scanned through a smooth monotone map of a bounded parameter.
Finding blow_up_scan(ExprId f, ExprId x, double lo, double hi, const ParameterValues& params, const ExprPool& pool);
// The blow-up scan under each probe assignment of f's parameters (1 to 4);
// an infinite interval is probed at the fixed values only.
Finding parameter_probe(ExprId f, ExprId x, double lo, double hi, ExprPool& pool);
// Where a denominator u of f holds parameters and x only through one
// function monotone on [lo, hi] (c·x^m + d with x^m monotone there,
// c·exp(k·x)^m + d with k a number), it has no root there exactly when its
// values at the ends have one sign: the conditions u(lo)·u(hi) > 0 whose
// sign is not known. An infinite end counts with the sign u takes near it
// (x − a on [0, ∞) vanishes inside for every positive a). A finding when
// one is known to fail (the pole lies on the interval for every value of
// the parameters).
std::expected<std::vector<SideCondition>, std::string> parameter_pole_conditions(ExprId f, ExprId x, ExprId lo,
                                                                                 ExprId hi, ExprPool& pool);
// d with each pair c·log(p) − c·log(q) whose product p·q is a positive
// multiple of the expression of one of the Positive conditions `same_sign`
// written c·log(p/q): equal where p and q have one sign, and free of the
// imaginary parts that make the pair look complex where both are negative
// (log(a − 1) − log(−1) is log(1 − a) for a < 1). None when no pair fits.
std::optional<ExprId> combine_same_sign_logs(ExprId d, const std::vector<SideCondition>& same_sign, ExprPool& pool);
// F not finite on a stretch where f is finite.
Finding undefined_stretch_scan(ExprId F, ExprId f, ExprId x, double lo, double hi, const ParameterValues& params,
                               const ExprPool& pool);
// An increment of F far beyond what f allows, growing as the bracket shrinks.
Finding jump_scan(ExprId F, ExprId f, ExprId x, double lo, double hi, const ParameterValues& params,
                  const ExprPool& pool);
// Both scans of F under no parameters, or under every probe assignment of
// the parameters of f and F (the finding then names the assignment).
Finding antiderivative_scans(ExprId F, ExprId f, ExprId x, double lo, double hi, ExprPool& pool);

// The probe assignments: every parameter at 1.07 (1 for an integer one),
// then for each parameter (at most kMaxProbedParameters) each probe value
// with the others at the base; only values the parameters' domains admit,
// and only assignments the ambient facts admit while any does.
// `with_base` puts the base assignment first.
std::vector<ParameterValues> probe_assignments(const IdList& params, double lo, double hi, bool with_base,
                                               ExprPool& pool);
inline constexpr std::size_t kMaxProbedParameters = 4;
// "k = 0.137, a = 1.07" in the parameters' order.
std::string format_parameter_values(const IdList& params, const ParameterValues& values, const ExprPool& pool);

}  // namespace vantorel::engine
