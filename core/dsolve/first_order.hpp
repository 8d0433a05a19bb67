#pragma once
// First-order equations E(x, y, y') = 0: the Clairaut form, then the normal
// form y' = F(x, y) offered to the solution classes in a fixed order
// (separable, linear, Bernoulli, exact with integrating factors, homogeneous,
// Riccati), and the closed-form inversion of the relations the quadrature
// classes end with.
//
// Every answer passes the substitution gate (verify.hpp) before it is
// accepted. The first verified explicit answer wins; a verified implicit
// relation is held back while the later classes try for an explicit one.
// When nothing verifies, the error names what happened in every class that
// applied, in class order; a failed quadrature or a missing particular
// solution puts its prefix in front so that the code says which it was.
//
// A budget stop met on the way is parked in the budget's trip slot and ends
// the solve at once; the error returned then only carries its text, so the
// caller at the boundary takes the stop out first (budget::take_pending_error).
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "core/dsolve/dsolve.hpp"

namespace vantorel::first_order {

using dsolve::ConstantSupply;
using dsolve::DsolveError;
using dsolve::DsolveSolution;
using dsolve::Result;
using dsolve::ScalarOde;

// Method texts of the answers; notes of an exact variant are filed under
// "exact" whichever factor produced them.
inline constexpr std::string_view kClairaut = "clairaut", kSeparable = "separable", kLinear = "linear",
                                  kBernoulli = "bernoulli", kExact = "exact",
                                  kExactFactorX = "exact_integrating_factor_x",
                                  kExactFactorY = "exact_integrating_factor_y", kHomogeneous = "homogeneous",
                                  kRiccati = "riccati";

// What one class attempt came to.
struct NotApplicable {};  // not of the class; leaves no trace
struct Note {             // applied, but reached no verified answer
  DsolveError error;
};
using ClassOutcome = std::variant<NotApplicable, Note, DsolveSolution>;

// Everything one attempt works with.
struct Attempt {
  const ScalarOde& ode;
  ConstantSupply& supply;
  ExprPool& pool;
  const Integrator& integrator;

  ExprId x() const { return ode.x; }
  ExprId y() const { return ode.y; }
  ExprId p() const { return ode.derivs[0]; }  // the symbol for y'
  // e is t or has t inside (Add, Mul, Pow and Func children).
  bool depends(ExprId e, ExprId t) const { return dsolve::contains(e, t, pool); }
  ExprId simplified(ExprId e) const { return dsolve::simplify_light(e, pool); }
  ExprId times(ExprId a, ExprId b) const { return simplified(pool.mul({a, b})); }
  ExprId negated(ExprId a) const { return times(pool.integer(-1), a); }
  bool is_zero(ExprId e) const { return dsolve::simplifies_to_zero(e, pool); }
  Result<ExprId> quadrature(ExprId integrand, ExprId var) const;
};

// ---- the solver ------------------------------------------------------------------
// Exactly one verified answer, or the error described above. The equation
// must have a derivative symbol (the driver dispatches order 1 here).
Result<std::vector<DsolveSolution>> solve(const ScalarOde& ode, ConstantSupply& supply, ExprPool& pool,
                                          const Integrator& integrator);

// The notes of one solve: (class name, error) in attempt order, and the
// first verified implicit answer.
struct AttemptNotes {
  std::vector<std::pair<std::string, DsolveError>> notes;
  std::optional<DsolveSolution> saved_implicit;
};
// Files the outcome of the class `cls`: an explicit answer ends the solve
// (the returned list); a note is kept, the first implicit answer saved.
std::optional<std::vector<DsolveSolution>> try_class(AttemptNotes& notes, std::string_view cls,
                                                     ClassOutcome outcome);
// After the last class: the saved implicit answer, else the combined error,
// prefixed by the quadrature text when some note has it, else by the
// missing-particular-solution text when some note has that.
Result<std::vector<DsolveSolution>> no_class_error(AttemptNotes notes);

// ---- shared by the classes ---------------------------------------------------------
// The candidate y(x) simplified and through the gate: the answer, or a Note
// with the gate's error.
ClassOutcome record_candidate(const Attempt& a, ExprId expr, IdList constants, std::string_view method);
// The relation G(x, y) = 0 through the implicit gate.
ClassOutcome record_implicit(const Attempt& a, ExprId relation, IdList constants, std::string_view method);
// G = 0 (carrying the constants, the first used for the inversion) solved
// for y when special_inverse can and the result verifies, else the relation
// itself as an implicit answer.
ClassOutcome check_general(const Attempt& a, ExprId relation, IdList constants, std::string_view method);
// "required quadrature did not close: {class} needs {what} = ∫ `{integrand}`: {error}".
Note quadrature_note(const Attempt& a, std::string_view cls, std::string_view what, ExprId integrand,
                     const DsolveError& error);

// v = (∫ μ·B dx + K)/μ with μ = e^(∫A dx), the solution of v' + A·v = B,
// with its fresh constant K; or the quadrature note of the class `cls` for
// the integral that did not close (`what_a` and `what_b` describe them).
struct LinearSolution {
  ExprId v, K;
};
std::variant<Note, LinearSolution> integrate_linear(const Attempt& a, std::string_view cls, ExprId A,
                                                    std::string_view what_a, ExprId B, std::string_view what_b);

// The simplified sum (product) of the list; the Integer 0 (1) when it is
// empty, the one entry itself when there is one.
ExprId sum_or_zero(IdList terms, ExprPool& pool);
ExprId product_or_one(IdList factors, ExprPool& pool);

// ---- the classes (each issues its one constant only after its integrals closed) ----
ClassOutcome clairaut(const Attempt& a);
ClassOutcome separable(const Attempt& a, ExprId F);
ClassOutcome linear(const Attempt& a, ExprId F);
ClassOutcome bernoulli(const Attempt& a, ExprId F);
ClassOutcome exact(const Attempt& a);
ClassOutcome homogeneous(const Attempt& a, ExprId F);
ClassOutcome riccati(const Attempt& a, ExprId F);

// (g, h) with e = g(x)·h(y) factor by factor, or none when a factor mixes x and y.
std::optional<std::pair<ExprId, ExprId>> split_product(ExprId e, ExprId x, ExprId y, ExprPool& pool);
// (coefficient free of y, n) with term = coefficient·y^n, n an integer; none
// for any other shape, and for exponents whose sum leaves 64 bits.
std::optional<std::pair<ExprId, std::int64_t>> power_of_y(ExprId term, ExprId y, ExprPool& pool);
// Every k-tuple over the values, the first position varying slowest.
std::vector<std::vector<ExprId>> coefficient_tuples(std::size_t k, const IdList& values);

// ---- inversion of quadrature relations -------------------------------------------
// y with G(x, y) = 0, K being the relation's integration constant: G of
// degree ≤ 2 in y (the +√Δ root), or h(y) = R(x) with h linear, a multiple of
// atanh, atan, asin, acos or log, a signed sum of logarithms of linear
// factors, or c·log(y) + d·y (Lambert W). Unverified; none when no shape fits.
std::optional<ExprId> special_inverse(ExprId G, ExprId x, ExprId y, ExprId K, ExprPool& pool);
// e with single-operand Add and Mul wrappers removed.
ExprId unwrap_single(ExprId e, const ExprPool& pool);
// y with k·log(y) = R: an additive constant K in R becomes a factor K.
ExprId exp_inverse(ExprId R, ExprId k, ExprId K, ExprPool& pool);
// The root of eq = 0 when eq is linear in y.
std::optional<ExprId> solve_linear_in(ExprId eq, ExprId y, ExprPool& pool);

}  // namespace vantorel::first_order
