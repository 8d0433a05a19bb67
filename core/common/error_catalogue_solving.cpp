// Codes and remediations of the solving, matrix, real-algebra, validated
// numerics, differential-equation, summation and probability families.
// Rows are in the declaration order of each core error type.
#include "core/common/error_catalogue_tables.hpp"

namespace vantorel::errors::detail {
namespace {

// Supplies the second half of the catalogue: row tables for the later families, the rows that
// pending reports select, and the list that ties each table to its family. Rows are written in
// place or generated from .def lists by macros, and some hold no code but name another family
// whose row is used instead. entry() reaches the rows that belong to variants, while rows picked
// by a report or a message prefix are fetched by position. Several positions are fixed by
// constants and rules elsewhere in the catalogue, so reordering a table changes which error a user
// sees.
#define VANTOREL_ERROR_ROWS "core/common/errors_solver.def"
// kHomotopy wraps this family, so entry(Family::Homotopy, 0, w) ends at row w here.
// rows::kSolveChainRefusal and rows::kSolveUndefinedEquation also name positions 4 and 5 of
// errors_solver.def, which must not move without them.
#define VANTOREL_ERROR_TABLE Solver
#include "core/common/error_catalogue_rows.inc"

// There is no E-HOMOTOPY-001: the first variant raises the wrapped solver error.
constexpr Entry kHomotopy[] = {
    {{}, {}, Family::Solver},
    {"E-HOMOTOPY-002", "raise max_bezout_paths to allow that many continuation paths"},
    {"E-HOMOTOPY-003", "try HomotopyOpts::gamma_angle_seed or rescale equations"},
    // Raised by solve_numerical and solve(method="homotopy"), which take no
    // tracking options: every path has already been tracked again with
    // another gamma, shorter steps and a rescaled system.
    {"E-HOMOTOPY-004",
     "rescale the equations and unknowns so that coefficients and roots have moderate sizes, or solve "
     "exactly with solve()"},
};

// Variant 3 has a report rule: a pending decomposition refusal replaces E-IDEAL-004 with a row of
// kDecompositionRefusal. The last row therefore serves the case with no such detail, and it has to
// stay at index 3 for the rule to find it.
constexpr Entry kIdeal[] = {
    {"E-IDEAL-001", "pass at least one generator"},
    {"E-IDEAL-002", "all generators must be polynomials in the same variable list"},
    {"E-IDEAL-003",
     "the saturation split recursed past its depth limit; simplify the generating set"},
    // refused, no pending refusal detail
    {"E-IDEAL-004", "report the generating set as a minimal failing example"},
};

#define VANTOREL_ERROR_ROWS "core/common/errors_param_groebner.def"
#define VANTOREL_ERROR_TABLE ParamGroebner
#include "core/common/error_catalogue_rows.inc"

// Index 2, the singular case, is tied to the zero-test report. When a zero test could not be
// decided, the row comes from kZeroTestRefusal, E-MAT-004 or E-LINALG-010, so that an undecided
// matrix is not reported as singular.
constexpr Entry kMatrix[] = {
    {"E-MAT-001", "ensure all rows have the same column count and operand dimensions match"},
    {"E-MAT-002",
     "determinant and inverse require a square matrix; use the pseudo-inverse for rectangular "
     "matrices"},
    {"E-MAT-003",
     "check your system of equations for linear dependence; if the entries are symbolic, "
     "substitute concrete values for the parameters"},
};

#define VANTOREL_ERROR_ROWS "core/common/errors_eigen.def"
// kReportRules refers to positions 3 and 5 of this list: 3 gives way to the spectrum report and 5
// to the zero-test report. Moving rows in errors_eigen.def means changing those rules as well.
#define VANTOREL_ERROR_TABLE Eigen
#include "core/common/error_catalogue_rows.inc"

#define VANTOREL_ERROR_ROWS "core/common/errors_linear_algebra.def"
// Position 5 yields to the spectrum report. Position 6 has two rules, and their order counts: the
// exp gate is consulted before the zero test, so its row wins when both are pending.
#define VANTOREL_ERROR_TABLE LinearAlgebra
#include "core/common/error_catalogue_rows.inc"

// Row 4 concerns points where a scale factor vanishes. In cylindrical coordinates the factor for
// phi is rho, so on the axis rho = 0 the phi direction has no unit vector.
constexpr Entry kVector[] = {
    {"E-VEC-001",
     "the field contains a function with no differentiation rule; register it in "
     "PrimitiveRegistry or rewrite the component"},
    {"E-VEC-002",
     "pass three distinct coordinate symbols, e.g. Coordinates::cylindrical(rho, phi, z)"},
    {"E-VEC-003", "build each coordinate with `pool.symbol(..)` before constructing Coordinates"},
    {"E-VEC-004",
     "these formulas hold only for orthogonal charts; supply an orthogonal embedding, or work in "
     "Cartesian coordinates and transform the result by hand"},
    {"E-VEC-005",
     "restrict the chart to a region where the scale factor is non-zero, or re-parametrise; a "
     "chart that collapses a direction has no unique orthonormal frame there"},
};

constexpr Entry kQuaternion[] = {
    {"E-QUAT-001",
     "use a non-zero quaternion; if the components are symbolic, substitute concrete values or "
     "declare the parameters so the norm can be decided"},
    {"E-QUAT-002",
     "the rotation is the identity — report the angle as 0 and pick whatever axis your "
     "convention prefers, explicitly, at the call site"},
    {"E-QUAT-003",
     "pass a 3×3 matrix of numbers with RᵀR = I and det R = +1; a reflection (det = −1) is not a "
     "rotation and has no quaternion"},
};

// Generated from the family's rows (errors_cad.def).
#define VANTOREL_ERROR(kind, code, message, remediation) {code, remediation},
// The second argument is pasted after Family::, so a row wrapping Solver expands to {{}, {},
// Family::Solver}. The empty code is never returned, because entry() follows wraps first. The
// trailing comma belongs to the macro, so the list itself needs no separators.
#define VANTOREL_ERROR_WRAPS(kind, family) {{}, {}, Family::family},
// First of two passes over the same list; this one keeps code and remediation and drops kind and
// message.
constexpr Entry kCad[] = {
#include "core/common/errors_cad.def"
};
// Second pass: each row now turns into +1. The new bodies differ from those above and no #undef
// stands between, so errors_cad.def itself has to undefine both macros at its end.
#define VANTOREL_ERROR(kind, code, message, remediation) +1
#define VANTOREL_ERROR_WRAPS(kind, family) +1
// Three rows would expand to 0 +1 +1 +1, which is 3. The leading 0 keeps the expression valid for
// an empty list. Wrapping rows count too, as they occupy a variant's index, and a row added for a
// rule would also be counted as a variant.
constexpr std::size_t kCadVariants = 0
#include "core/common/errors_cad.def"
    ;

// Generated from the family's rows (errors_diophantine.def).
#define VANTOREL_ERROR_ROWS "core/common/errors_diophantine.def"
#define VANTOREL_ERROR_TABLE Diophantine
#include "core/common/error_catalogue_rows.inc"

// Generated from the family's rows (errors_sos.def).
#define VANTOREL_ERROR_ROWS "core/common/errors_sos.def"
// kSolvingFamilies gives this family the literal count 5 instead of a generated constant, so a
// change in the number of variants in errors_sos.def has to be repeated there.
#define VANTOREL_ERROR_TABLE Sos
#include "core/common/error_catalogue_rows.inc"

// Every refusal of the SMT-LIB export shares one code; the variants differ
// in what to do about them.
constexpr Entry kSmt[] = {
    {"E-SMT-002",
     "the SMT-LIB fragment is polynomial (in)equalities over Int/Real symbols, boolean structure, "
     "quantifiers and Piecewise; rewrite the expression into that fragment, and use "
     "pool.rational(p, q) rather than a float literal"},
    {"E-SMT-002",
     "declare the symbol over Real, Integer, Positive, NonNegative or NonZero; complex-domain "
     "symbols have no SMT-LIB arithmetic sort"},
    {"E-SMT-002",
     "only `abs` has an exact SMT-LIB rendering today; substitute or approximate transcendental "
     "heads before exporting, or keep the query in-tree (prove_nonneg / decide)"},
    {"E-SMT-002",
     "use a non-negative integer exponent no larger than "
     "vantorel::logic::smtlib::MAX_POW_EXPANSION; SMT-LIB 2 has no portable `^`, so powers are "
     "expanded into products and the expansion is bounded"},
    {"E-SMT-002",
     "pass logic=\"auto\" (the default) and let the emitter pick, or name a logic at least as "
     "strong as the formula needs"},
    {"E-SMT-002",
     "rename one of the symbols; SMT-LIB has one namespace, so two vantorel symbols that share a "
     "name but not a domain cannot both be declared"},
    {"E-SMT-002",
     "pass a predicate or quantified Expr; build one with pool.gt/le/… or vantorel.And/Or/Not"},
};

// Generated from the family's rows (errors_validated.def).
#define VANTOREL_ERROR_ROWS "core/common/errors_validated.def"
#define VANTOREL_ERROR_TABLE Validated
#include "core/common/error_catalogue_rows.inc"

// Generated from the family's rows (errors_ode.def).
#define VANTOREL_ERROR_ROWS "core/common/errors_ode.def"
#define VANTOREL_ERROR_TABLE Ode
#include "core/common/error_catalogue_rows.inc"

// Generated from the family's rows (errors_dsolve.def).
#define VANTOREL_ERROR_ROWS "core/common/errors_dsolve.def"
// kPrefixRules sends variant 0 to position 3 or 4 of this list by the start of the message:
// "dsolve: required quadrature did not close: " takes 3 and "dsolve: no particular solution
// available: " takes 4. Other messages keep row 0.
#define VANTOREL_ERROR_TABLE Dsolve
#include "core/common/error_catalogue_rows.inc"

// Generated from the family's rows (errors_dsolve_system.def).
#define VANTOREL_ERROR_ROWS "core/common/errors_dsolve_system.def"
#define VANTOREL_ERROR_TABLE DsolveSystem
#include "core/common/error_catalogue_rows.inc"

// Generated from the family's rows (errors_series_solve.def).
#define VANTOREL_ERROR_ROWS "core/common/errors_series_solve.def"
#define VANTOREL_ERROR_TABLE SeriesSolve
#include "core/common/error_catalogue_rows.inc"

// Generated from the family's rows (errors_ode_integration.def).
#define VANTOREL_ERROR_ROWS "core/common/errors_ode_integration.def"
// Shares the class OdeError with four other families, so the code, not the class, tells a failed
// numeric integration from a failed construction or solution.
#define VANTOREL_ERROR_TABLE OdeIntegration
#include "core/common/error_catalogue_rows.inc"

// Generated from the families' rows (errors_sum.def, errors_product.def).
#define VANTOREL_ERROR(kind, code, message, remediation) {code, remediation},
// The count is std::size(kSum), so every row is a variant and the number follows the list by
// itself. A row meant for a rule would need an explicit count instead.
constexpr Entry kSum[] = {
#include "core/common/errors_sum.def"
};
#define VANTOREL_ERROR(kind, code, message, remediation) {code, remediation},
// Counted with std::size like kSum, so errors_product.def may hold rows for variants only.
constexpr Entry kProduct[] = {
#include "core/common/errors_product.def"
};

#define VANTOREL_ERROR_ROWS "core/common/errors_rsolve.def"
#define VANTOREL_ERROR_TABLE Rsolve
#include "core/common/error_catalogue_rows.inc"
#define VANTOREL_ERROR_ROWS "core/common/errors_linear_recurrence.def"
#define VANTOREL_ERROR_TABLE LinearRecurrence
#include "core/common/error_catalogue_rows.inc"

// Generated from the family's rows (errors_modular_recurrence.def); the row
// without a code of its own (invalid input) wraps the hypergeometric family's
// E-HOLO-004.
#define VANTOREL_ERROR(kind, code, message, remediation) \
  Entry{code, remediation, std::string_view(code).empty() ? std::optional(Family::Holonomic) : std::nullopt},
// A row with an empty code gets wraps set to Holonomic; the others get nullopt. For the wrapping
// row entry() needs the position of the holonomic error as its third argument and panics without
// it, and a remediation written in that row is ignored.
constexpr Entry kModularRecurrence[] = {
#include "core/common/errors_modular_recurrence.def"
};

// Generated from the family's rows (errors_holonomic.def): the term parser,
// the shift quotients and Zeilberger's algorithm.
#define VANTOREL_ERROR_ROWS "core/common/errors_holonomic.def"
// Wrapped by kModularRecurrence, so the rows it leads to must carry codes of their own: the nested
// entry() call passes no further variant.
#define VANTOREL_ERROR_TABLE Holonomic
#include "core/common/error_catalogue_rows.inc"

// Generated from the family's rows (errors_qholonomic.def): the q-Zeilberger
// engine.
#define VANTOREL_ERROR_ROWS "core/common/errors_qholonomic.def"
#define VANTOREL_ERROR_TABLE QHolonomic
#include "core/common/error_catalogue_rows.inc"

// Generated from the family's rows (errors_telescoping.def): multi-index
// creative telescoping.
#define VANTOREL_ERROR_ROWS "core/common/errors_telescoping.def"
#define VANTOREL_ERROR_TABLE Telescoping
#include "core/common/error_catalogue_rows.inc"

// The six variants are counted by a literal in kSolvingFamilies. Rows 2 and 5 must not be swapped:
// the first says no antiderivative was found, the second that the integral diverges and has no
// value at all.
constexpr Entry kProbability[] = {
    {"E-PROB-001",
     "pass a parameter inside the distribution's constraint, or leave it symbolic (a symbolic "
     "parameter is carried as a side condition on `constraints` rather than decided)"},
    {"E-PROB-002",
     "reduce the query to a supported shape: a polynomial or exponential `f` for `expectation`, "
     "an affine combination for `expectation_affine`"},
    {"E-PROB-003",
     "the named integral has no antiderivative this integrator found; integrate it numerically, "
     "or ask for a moment/CDF that is in the closed-form table"},
    {"E-PROB-004",
     "the closed form needs a special function this library does not implement; use an integer "
     "shape parameter where that collapses the special function to a finite sum (Erlang, "
     "integer-parameter Beta), or integrate numerically"},
    {"E-PROB-005",
     "an unconfirmed closed form is withheld rather than returned; report the distribution and "
     "query as a minimal failing example"},
    {"E-PROB-006",
     "the integral defining this expectation does not converge — there is no value to return; "
     "restrict `f` so that `f(x)·p(x)` is integrable over the support"},
};

// Rows of the pending reports; they keep their codes and remediations under
// whichever class the refusal is raised with.
constexpr Entry kZeroTestRefusal[] = {
    // determinant
    {"E-MAT-004",
     "rewrite the entries into a form whose determinant's vanishing is decidable, or substitute "
     "concrete values"},
    // entry
    {"E-LINALG-010",
     "rewrite the entry into a form whose vanishing is decidable, or substitute concrete values "
     "for the parameters"},
};

// Shared by Eigen variant 3 and LinearAlgebra variant 5, so a linear algebra error can carry an
// E-EIGEN code. The count is 0, so row() reaches this and entry() panics.
constexpr Entry kSpectrumReport[] = {
    {"E-EIGEN-008",
     "substitute concrete numbers for any symbolic entries, or use real_roots / numeric "
     "eigenvalues for this matrix"},
};

// Stands in for LinearAlgebra variant 6 when an exp-gate report is pending; its single row is
// index 0.
constexpr Entry kExpGateReport[] = {
    {"E-LINALG-011",
     "substitute concrete numbers for any symbolic entries, or state the assumption that makes "
     "the eigenvalue gap non-zero"},
};

// The report's flag is the index: rows::kRefusedRadical is 0 and rows::kRefusedPrimary is 1.
// Swapping the rows would give a refused radical the advice for primary decomposition.
constexpr Entry kDecompositionRefusal[] = {
    // radical
    {"E-IDEAL-005",
     "radical is certified for monomial, principal and zero-dimensional ideals; intersect the "
     "associated primes of a primary decomposition if one is available"},
    // primary decomposition
    {"E-IDEAL-006",
     "primary decomposition is certified for monomial and principal ideals, for saturation/CRT "
     "splits of them, and for shape-position zero-dimensional ideals; no general algorithm is "
     "implemented"},
};

// A sixth value of true sets budget_first, so a pending budget stop on the thread wins over the
// family's own error; where it is omitted it is false. The last four families have count 0 and an
// empty class name, since a report picks their row and the refusal keeps the class it is raised
// with. DecompositionRefusal must remain the last enumerator, because kFamilyCount is computed
// from it and sizes the index these elements are filed in.
constexpr FamilyInfo kSolvingFamilies[] = {
    {Family::Solver, "equation solving", "SolverError", kSolver, kSolverVariants},
    {Family::Homotopy, "homotopy continuation", "HomotopyError", kHomotopy, 4},
    {Family::Ideal, "ideals", "VantorelError", kIdeal, 4, true},
    {Family::ParamGroebner, "parametric Groebner bases", "ParamGroebnerError", kParamGroebner, kParamGroebnerVariants},
    {Family::Diophantine, "Diophantine equations", "DiophantineError", kDiophantine, kDiophantineVariants},
    {Family::Matrix, "matrices", "MatrixError", kMatrix, 3},
    {Family::Eigen, "eigen decomposition", "EigenError", kEigen, kEigenVariants, true},
    {Family::LinearAlgebra, "linear algebra", "LinearAlgebraError", kLinearAlgebra, kLinearAlgebraVariants, true},
    {Family::Vector, "vector calculus", "VectorError", kVector, 5},
    {Family::Quaternion, "quaternions", "QuaternionError", kQuaternion, 3},
    {Family::Cad, "cylindrical algebraic decomposition", "CadError", kCad, kCadVariants},
    {Family::Sos, "sums of squares", "SosError", kSos, 5, true},
    {Family::Validated, "validated numerics", "ValidatedError", kValidated, kValidatedVariants},
    {Family::Smt, "SMT-LIB export", "VantorelError", kSmt, 7},
    {Family::Ode, "ODE construction", "OdeError", kOde, kOdeVariants},
    {Family::OdeIntegration, "numeric ODE integration", "OdeError", kOdeIntegration, kOdeIntegrationVariants},
    {Family::Dsolve, "ODE solving", "OdeError", kDsolve, kDsolveVariants},
    {Family::DsolveSystem, "linear ODE systems", "OdeError", kDsolveSystem, kDsolveSystemVariants},
    {Family::SeriesSolve, "series solutions of ODEs", "OdeError", kSeriesSolve, kSeriesSolveVariants},
    {Family::Sum, "sums", "SumError", kSum, std::size(kSum)},
    {Family::Product, "products", "ProductError", kProduct, std::size(kProduct)},
    {Family::Rsolve, "recurrence solving", "RsolveError", kRsolve, kRsolveVariants},
    {Family::LinearRecurrence, "homogeneous recurrences", "LinearRecurrenceError", kLinearRecurrence,
     kLinearRecurrenceVariants},
    {Family::ModularRecurrence, "modular recurrences", "HolonomicError", kModularRecurrence,
     std::size(kModularRecurrence)},
    {Family::Holonomic, "hypergeometric summation", "HolonomicError", kHolonomic, kHolonomicVariants},
    {Family::QHolonomic, "q-holonomic summation", "HolonomicError", kQHolonomic, kQHolonomicVariants, true},
    {Family::Telescoping, "multivariate telescoping", "HolonomicError", kTelescoping, kTelescopingVariants, true},
    {Family::Probability, "probability", "ProbabilityError", kProbability, 6},
    {Family::ZeroTestRefusal, "zero-test refusal", "", kZeroTestRefusal, 0},
    {Family::SpectrumReport, "spectrum report", "", kSpectrumReport, 0},
    {Family::ExpGateReport, "exp-gate report", "", kExpGateReport, 0},
    {Family::DecompositionRefusal, "decomposition refusal", "", kDecompositionRefusal, 0},
};

}  // namespace

// Joined with kernel_families() in by_family(); the 32 families here and the 25 there make up the
// 57 of kFamilyCount. A new enumerator without an element in either list panics on the first
// lookup of any family, not just its own.
std::span<const FamilyInfo> solving_families() { return kSolvingFamilies; }

}  // namespace vantorel::errors::detail
