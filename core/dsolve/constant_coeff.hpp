#pragma once
// Linear equations of order two and more: constant coefficients (any order),
// Euler–Cauchy and reduction of order (order two).
//
// A constant-coefficient equation Σ a_k·y^(k) = f is solved through the
// roots of its characteristic polynomial. With numeric coefficients the
// roots are found by deflation (rational roots i/q, then integer quadratic
// factors λ² + aλ + b, then the last quadratic); when every coefficient is an
// exact rational the search tests roots exactly and the irrational roots are
// written with square roots of rationals, so that an answer that looks exact
// is exact. With symbolic coefficients the largest power of λ is factored
// out and a remaining factor of degree ≤ 2 is solved by the quadratic
// formula, recording the side conditions and the note its form needs.
//
// A right-hand side of the shape polynomial·e^(αx)·(cos|sin)(ωx) gets a
// particular solution by undetermined coefficients, solved exactly in the
// field of the coefficients and the rate α + iω; any other one, or an ansatz
// that fails, falls back to variation of parameters. Every answer passes the
// substitution gate; one that still holds a Float, or that passed the gate by
// sampling only, is marked unproved (the driver then notes it).
//
// The deflation, the coefficient solves and each attempt charge the budget;
// a stop is parked in the budget's trip slot and ends the solve with its text.
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/dsolve/dsolve.hpp"

namespace vantorel::constant_coeff {

using dsolve::ConstantSupply;
using dsolve::DsolveContext;
using dsolve::DsolveError;
using dsolve::DsolveSolution;
using dsolve::Result;
using dsolve::ScalarOde;

inline constexpr std::string_view kNumeric = "constant_coefficient", kSymbolic = "constant_coefficient_symbolic",
                                  kSymbolicRepeated = "constant_coefficient_symbolic_repeated_root",
                                  kSymbolicDistinct = "constant_coefficient_symbolic_distinct_roots",
                                  kSymbolicOscillatory = "constant_coefficient_symbolic_oscillatory",
                                  kEulerCauchy = "euler_cauchy", kReductionOfOrder = "reduction_of_order";

// Σ a_k·y^(k) = rhs: a_0 of y, a_1 of y', …, each expanded-simplified.
struct LinearCoefficients {
  IdList coefficients;
  ExprId rhs;
};
Result<LinearCoefficients> linear_coefficients(const ScalarOde& ode, ExprPool& pool);

// The driver's entries: order two, and orders three and more.
Result<std::vector<DsolveSolution>> solve_second_order(const ScalarOde& ode, ConstantSupply& supply,
                                                       DsolveContext& context, ExprPool& pool,
                                                       const Integrator& integrator);
Result<std::vector<DsolveSolution>> solve_higher_order(const ScalarOde& ode, ConstantSupply& supply,
                                                       DsolveContext& context, ExprPool& pool,
                                                       const Integrator& integrator);

// Constant coefficients a_0 … a_n (the caller checked that none depends on
// x): exactly one verified answer, or the error.
Result<std::vector<DsolveSolution>> solve(const ScalarOde& ode, const IdList& coefficients, ExprId rhs,
                                          ConstantSupply& supply, DsolveContext& context, ExprPool& pool,
                                          const Integrator& integrator);

// C1·y1 + C2·y2 (+ a particular solution by variation of parameters when f is
// not zero) through the gate. Nothing when the method does not apply: no
// particular solution, or the gate refused (its error is dropped).
using GeneralOutcome = std::variant<std::monostate, std::vector<DsolveSolution>, DsolveError>;
GeneralOutcome general_solution(const ScalarOde& ode, ExprId y1, ExprId y2, ExprId leading, ExprId rhs,
                                std::string_view method, ConstantSupply& supply, ExprPool& pool,
                                const Integrator& integrator);

// ---- numbers and building blocks ------------------------------------------------
// The Integer v when integral, else the first fraction p/q (q = 2 … 12)
// within 1e-9, else a 53-bit Float.
ExprId number_from_f64(ExprPool& pool, double v);
// 1 when r is proved zero, else e^(r·x), expanded-simplified.
ExprId exp_of_rate(ExprId r, ExprId x, ExprPool& pool);
ExprId exp_of_f64_rate(ExprId x, ExprPool& pool, double r);
// x^m for a rational exponent m, else e^(m·log x) (the differentiator takes
// powers of x with rational exponents only).
ExprId power_of_x(ExprId x, ExprId m, ExprPool& pool);
// The expanded simplification of r·a.
ExprId scaled(ExprId a, ExprId r, ExprPool& pool);
// Some Float node is reached through Add, Mul, Pow and Func.
bool has_float(ExprId e, const ExprPool& pool);
// Charges one budget check; on a stop, parks it in the trip slot and returns
// the Unsupported error carrying its text.
std::optional<DsolveError> budget_stop();

// ---- exact quadratic surds ----------------------------------------------------------
// u + v·√r with r a positive integer free of small square factors (r = 1:
// the rational u + v).
struct Surd {
  BigRat u, v;
  BigInt r;
  double value() const;
  bool operator==(const Surd&) const = default;
};
// √q for a rational q ≥ 0 as v·√r.
Surd sqrt_of(const BigRat& q);
// The expression u + v·r^(1/2), expanded-simplified (a power with exponent
// 1/2 rather than a sqrt node, so that squares of it simplify).
ExprId surd_expr(const Surd& s, ExprPool& pool);

// ---- characteristic roots (numeric road) ------------------------------------------
// A real root or a pair re ± i·im (im > 0), with its multiplicity; `exact`
// roots carry u + v√r (real) or re = u, im = v√r (pair).
struct CharRoot {
  bool pair = false;
  double re = 0, im = 0;
  unsigned multiplicity = 1;
  std::optional<Surd> exact;
};
// The roots of c_0 + c_1·λ + … by deflation, in the order found (what a
// search over small rational roots and integer quadratics misses comes from
// factoring the rest over ℤ when the coefficients are exact); `exact`
// holds the same coefficients as rationals when all of them are. Unsupported
// "characteristic polynomial has an irreducible factor of degree ≥ 3" when
// a factor is neither; a budget stop is parked and reported by its text.
Result<std::vector<CharRoot>> characteristic_roots(std::vector<double> c, std::optional<std::vector<BigRat>> exact);

// ---- particular solutions ----------------------------------------------------------
// The degree of e as a polynomial in x (sums, products and non-negative
// integer powers of x), or none.
std::optional<std::int64_t> poly_degree(ExprId e, ExprId x, const ExprPool& pool);
// k when g = k·x with k a number free of x (k may be √2 and the like): its
// value and its expression.
struct Rate {
  double value;
  ExprId expr;
};
std::optional<Rate> numeric_rate(ExprId g, ExprId x, ExprPool& pool);
// Undetermined coefficients for f: y_p with exact constants, or nothing when
// f has not the shape, a coefficient is not a number, or the zero test
// cannot settle the resonance.
Result<std::optional<ExprId>> undetermined_coefficients(const IdList& coefficients, ExprId f, const IdList& fundamental,
                                                        ExprId x, ExprPool& pool);

// The light simplification these solvers apply to every coefficient.
inline ExprId simplified(ExprId e, ExprPool& pool) { return dsolve::simplify_light(e, pool); }

}  // namespace vantorel::constant_coeff
