// Codes and remediations of the kernel, calculus, transform and polynomial
// families. Rows are in the declaration order of each core error type.
#include "core/common/error_catalogue_tables.hpp"

namespace vantorel::errors::detail {
namespace {

// Binds constant tables of error rows to their families, so that a failure's family and variant
// can be turned into a stable code and a remediation. Some tables are written out in place; the
// others come from setting two macros and including error_catalogue_rows.inc. The FamilyInfo list
// at the end joins every table to its name, exception class and variant count. by_family() walks
// that list through kernel_families() on the first lookup and keeps pointers to its elements,
// after which entry() and row() choose a row by its index. The index is therefore the key, and the
// code string is only what a lookup returns.
#define VANTOREL_ERROR_ROWS "core/common/errors_budget.def"
// The include has to leave kBudget and kBudgetVariants behind, because kKernelFamilies uses both
// names. It also has to undefine the two macros, since they get other values further down with no
// #undef in between. marked_budget_stop() compares a message with the codes of the first
// kBudgetVariants rows: for "[[budget]][E-BUDGET-001] late" it drops the marker, finds the
// 12-character code after the bracket and expects the closing bracket at index 13. None of these
// rows may wrap another family, as that loop calls entry() without a wrapped variant and would
// panic.
#define VANTOREL_ERROR_TABLE Budget
#include "core/common/error_catalogue_rows.inc"

// Adjacent literals are joined into one sentence, so the space before a closing quote keeps the
// words apart; without it this text would read "ofbinary". The row gives no third value, so wraps
// stays empty and entry() returns the row itself.
constexpr Entry kDepth[] = {
    {"E-DEPTH-001",
     "rebuild the expression with less nesting (a balanced n-ary Add is shallow where a chain of "
     "binary ones is not), or process it in smaller pieces"},
};

// entry(Family::Simplify, 0) gives this row and index 1 panics. A second variant needs both a row
// here and a higher count in kKernelFamilies.
constexpr Entry kSimplify[] = {
    {"E-SIMPLIFY-001",
     "remove the conflicting refinement or create a separate AssumptionContext"},
};

#define VANTOREL_ERROR_ROWS "core/common/errors_pool_file.def"
// This word becomes part of the names kPoolFile and kPoolFileVariants, so it must agree with the
// spelling used in kKernelFamilies; otherwise that list refers to undeclared names.
#define VANTOREL_ERROR_TABLE PoolFile
#include "core/common/error_catalogue_rows.inc"

// Each row serves the variant with the same index, so entry(Family::Diff, 2) returns E-DIFF-003. A
// row inserted in the middle would still compile, but later variants would get a neighbour's code.
// The 4 in kKernelFamilies is written by hand: if it stayed at 4 after a fifth row was added,
// variant 4 would panic although its row exists.
constexpr Entry kDiff[] = {
    // UnknownFunction
    {"E-DIFF-001",
     "register the function in PrimitiveRegistry, or use diff_forward with a custom rule"},
    // NonIntegerExponent
    {"E-DIFF-002",
     "symbolic exponents require the chain rule; use diff_forward for non-integer powers"},
    // ForwardUnknownFunction
    {"E-DIFF-003", "register the function in PrimitiveRegistry with diff_forward implemented"},
    // ForwardNonIntegerExponent
    {"E-DIFF-004", "substitute concrete values first; diff_forward requires integer exponents"},
};

#define VANTOREL_ERROR_ROWS "core/common/errors_eval.def"
// eval_code() looks beyond the variant at index 5: the tag "branch_cut" takes row 10, and
// "unrepresentable_exponent" or "exact_pow_overflow" takes row 11. These are positions in
// errors_eval.def, so an edit of that list must keep both rows where they are. With another tag,
// variant 5 gets its own row.
#define VANTOREL_ERROR_TABLE Eval
#include "core/common/error_catalogue_rows.inc"

// A budget stop inside the integrator is the not-implemented variant with a
// "[[budget]][E-BUDGET-00k]" message; it takes the budget family's row.
constexpr Entry kIntegration[] = {
    // not implemented: every undecided case shares this row, so it names no
    // reason of its own (the message does) and lists no methods.
    {"E-INT-001",
     "the message gives the reason this integral was declined; no closed form is claimed not to "
     "exist. A numeric integrator can still evaluate a definite integral with numeric bounds"},
    {"E-INT-002", {}},  // division by zero
    // unsupported algebraic extension
    {"E-INT-003",
     "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned for v2.0"},
    // no elementary antiderivative
    {"E-INT-004",
     "this integrand has no closed-form antiderivative in terms of elementary functions; use a "
     "numeric integrator or elliptic-integral library"},
};

// residues of rational functions; raised as VantorelError itself
#define VANTOREL_ERROR_ROWS "core/common/errors_residue.def"
// The exception name of this family is empty in kKernelFamilies, which leaves the class to the
// caller; the code and remediation are still looked up here.
#define VANTOREL_ERROR_TABLE Residue
#include "core/common/error_catalogue_rows.inc"

// There are four rows but three variants. The last row is index 3, rows::kLaplaceUnilateral, and
// entry() panics on it because the variant count is 3; kPrefixRules reaches it through row(). A
// message starting "unilateral hypothesis refuted: " moves variant 0 or 1 to E-TRANSFORM-004,
// while variant 2 keeps E-TRANSFORM-003 whatever its message says. A new variant's row would have
// to go before the last one, and the constant would then have to become 4.
constexpr Entry kLaplace[] = {
    // no rule
    {"E-TRANSFORM-001",
     "laplace_transform is table-based: reduce f(t) to a sum of constants, t^n, e^{a·t}, "
     "sin/cos/sinh/cosh of b·t, Heaviside/Dirac shifts, and products of those with e^{a·t} or t^n"},
    // cannot invert
    {"E-TRANSFORM-002",
     "inverse_laplace_transform inverts a proper rational F(s) whose denominator factors into "
     "poles of degree ≤ 2 (times an optional delay e^{−a·s}); an improper part would invert to "
     "derivatives of δ, which are declined rather than fabricated"},
    // same time and frequency variable
    {"E-TRANSFORM-003", "pass distinct symbols for the time and frequency variables"},
    // no rule / cannot invert: unilateral hypothesis refuted
    {"E-TRANSFORM-004",
     "the unilateral transform integrates over t ≥ 0 only, so a step or impulse edge at a < 0 — "
     "or an advance factor e^{+a·s} on the inverse — is outside what it can see; no wider table "
     "fixes this. Shift the edge to a ≥ 0, or use a bilateral transform"},
};

// Chosen by fourier_entry, not by variant.
constexpr Entry kFourier[] = {
    // general
    {"E-TRANSFORM-011",
     "fourier_transform is table-based: reduce f(x) to Gaussians, two-sided and one-sided "
     "exponentials, Lorentzians, rect/sinc, Dirac deltas, constants and polynomials, and "
     "modulations e^{2πi a x} of those"},
    // same space and frequency variable
    {"E-TRANSFORM-012", "pass distinct symbols for the space and frequency variables"},
    // convergence hypothesis refuted
    {"E-TRANSFORM-013",
     "the rate named in the message, or its real part, is not positive: a number, or proven "
     "non-positive by the ambient assumptions or for every real value of its parameters, so the "
     "defining integral does not converge absolutely — no wider table fixes this. Supply a rate "
     "with a positive real part, or leave it symbolic and read the hypothesis off `side_conditions`"},
};

// Three families share the E-TRANSFORM prefix and the class TransformError: Laplace uses 001 to
// 004, Fourier 011 to 013, and this one starts at 101. A new code has to stay clear of the other
// two ranges. The number is not the index: variant 0 gives 101.
constexpr Entry kZTransform[] = {
    {"E-TRANSFORM-101",
     "z_transform is table-based: reduce a[n] to sums of constants, n, n², aⁿ, sin/cos of ωn, "
     "and products of those with aⁿ or n"},
    {"E-TRANSFORM-102",
     "inverse_z_transform inverts X(z) whose partial-fraction terms are A·z^p/(z − a)^k with k ≤ "
     "2; a constant term would invert to the Kronecker delta δ[n], for which there is no "
     "primitive here, so it is declined rather than fabricated"},
    {"E-TRANSFORM-103", "pass distinct symbols for the index and frequency variables"},
};

// Expansion, Diff, TwoSidedPole, RefinementDepth and CouldNotCompute are the
// variants; 006 is chosen by the sign-dependence record of a failed limit,
// 007 refuses a point that contains the variable.
constexpr Entry kLimit[] = {
    {"E-LIMIT-001",
     "increase truncation order indirectly by simplifying the expression, or rewrite using standard limits"},
    {"E-LIMIT-002", "ensure primitives have differentiation rules, or simplify before taking the limit"},
    {"E-LIMIT-003", "use LimitDirection::Plus or Minus matching the desired one-sided approach"},
    {"E-LIMIT-004",
     "try manual algebra (quotient form, cancellations) or split into simpler sub-expressions"},
    {"E-LIMIT-005",
     "limit could not be computed — try manual algebra, or the expression may involve oscillation or "
     "non-comparable growth not yet handled"},
    {"E-LIMIT-006",
     "state the sign of the parameter — `Assumptions.refine(pool.gt(k, pool.integer(0)))`, or declare it "
     "with `Domain.Positive` — and retry inside `vantorel.context(assumptions=…)`"},
    {"E-LIMIT-007",
     "the point is the value the variable approaches, so it cannot contain that variable: name the "
     "point with another symbol"},
};

// Diff and OrderUnreachable are the variants; 003 and 004 are chosen by the
// work report, 005 and 006 belong to the Puiseux expansion, 007 refuses a
// point that contains the variable.
constexpr Entry kSeries[] = {
    {"E-SERIES-001", "ensure all functions are registered primitives with differentiation rules"},
    {"E-SERIES-002",
     "pass order >= 1 (exclusive truncation degree in x); if the order was already positive the "
     "expansion exceeded the work ceiling — ask for a lower order, or simplify the expression so "
     "its derivatives close"},
    {"E-SERIES-003",
     "ask for a lower order, raise the budget, or rewrite the expression so its repeated "
     "derivatives close (nested radicals grow by a constant factor per coefficient)"},
    {"E-SERIES-004",
     "the expansion point is a branch point, an essential singularity, or a removable one this "
     "engine cannot cancel: cancel the singular factor by hand (`cancel`/`together`), expand "
     "about a nearby regular point, or use `limit` for the single value you need"},
    {"E-SERIES-005",
     "a logarithm of a vanishing quantity (`sqrt(x)*log x`) needs a Puiseux-log/transseries type "
     "this engine does not have, and an essential singularity has no truncation exponent at all: "
     "factor the log term out by hand, or expand about a nearby regular point. A ramification "
     "index past the verifiable range is the third reading — a Python `Fraction` exponent "
     "reaches the kernel through `f64` and is not the fraction you wrote; build it with "
     "`pow_expr(pool.rational(p, q))`"},
    {"E-SERIES-006",
     "ask for a lower order, or expand about a point where the function is real and its heads "
     "have numeric kernels; an unverified expansion is withheld rather than returned"},
    {"E-SERIES-007",
     "the expansion point is a value of the variable, so it cannot contain that variable: name the "
     "point with another symbol"},
};

// All seven rows are variants, and several remediations state an identity that must stay correct
// if the text is edited. For E-FPS-006 take f = x² + x³: it vanishes to order k = 2, f/x² is 1 +
// x, and 1/f is x^−2 times 1 − x + x² − …. The factor x^−2 is why the inverse is not itself a
// formal power series.
constexpr Entry kFps[] = {
    {"E-FPS-001",
     "q(0) = 0 makes p/q singular at the origin, so it has no power-series expansion there: "
     "divide out the common factor of x, or expand about a point where q does not vanish"},
    {"E-FPS-002",
     "the expression has a pole at x = 0, so its expansion is a Laurent series and not a formal "
     "power series: multiply by the polar factor first, or use `series` / "
     "`experimental.puiseux_series`, which return the polar part"},
    {"E-FPS-003",
     "Fps carries exact rational coefficients only; substitute rationals for the symbolic "
     "parameters, or clear an irrational constant factor out front"},
    {"E-FPS-004",
     "composition, exp and reversion need f(0) = 0 so the composed series is well defined "
     "coefficient by coefficient: subtract the constant term (exp(f) = exp(f(0))·exp(f − f(0)))"},
    {"E-FPS-005",
     "log and the default n-th root need f(0) = 1 to pick a branch: factor the constant term out "
     "(log(f) = log(f(0)) + log(f/f(0)))"},
    {"E-FPS-006",
     "the multiplicative inverse needs f(0) ≠ 0; when f vanishes to order k, divide x^k out "
     "first — 1/f is then x^{−k} times the inverse of f/x^k"},
    {"E-FPS-007",
     "the underlying Taylor expansion failed; the inner message names the reason — ensure every "
     "function has a differentiation rule and the expansion point is regular"},
};

// No row comments name the variants here, so the match rests on order alone: index 0 is the
// n_terms check and index 4 the out-of-scope scales. The core error type and this table have to be
// reordered together.
constexpr Entry kAsymptotic[] = {
    {"E-ASYMPT-001", "pass n_terms >= 1"},
    {"E-ASYMPT-002",
     "the function may not be analytic/Laurent-expandable at infinity; try a simpler form or "
     "fewer terms"},
    {"E-ASYMPT-003", "ensure all functions are registered primitives with differentiation rules"},
    {"E-ASYMPT-004",
     "the expansion could not be numerically verified at large x; the function may have an "
     "oscillatory or non-power-scale tail"},
    {"E-ASYMPT-005",
     "exp/log scale hierarchies and Gamma/Stirling asymptotics are out of scope for "
     "asymptotic_expand; power-scale (rational/algebraic) and single log/exp peels are "
     "supported. For the asymptotics of a *sum* use experimental.euler_maclaurin, which also "
     "reaches Stirling via the sum of log k"},
};

// The index is one less than the code number, so variant 3 gives E-POLY-004. The limit it quotes
// is 2^32 − 1, which makes 4294967296 the first exponent too large for the width alone; a smaller
// one can still fail the degree or size cap. The last row has an empty remediation, so
// has_remediation() is false and remediation_or_none() returns nullopt.
constexpr Entry kPolyConversion[] = {
    // unexpected free symbol
    {"E-POLY-001", "pass all free variables in the `vars` argument to poly_normal"},
    // non-integer coefficient
    {"E-POLY-002", "rational/float coefficients not allowed; multiply through by the denominator"},
    // negative exponent
    {"E-POLY-003",
     "negative exponent yields a rational function; use RationalFunction::from_symbolic instead"},
    {"E-POLY-004",
     "the exponent exceeds the largest unsigned 32-bit value (4294967295), or the expanded power "
     "would pass the degree or size cap; work with rational functions "
     "(RationalFunction::from_symbolic) instead of expanding such a power"},
    // exponent not a constant integer
    {"E-POLY-005", "symbolic exponents are not supported; substitute concrete values first"},
    // unsupported function
    {"E-POLY-006", "not a polynomial; wrap in the function only after rational reduction"},
    {"E-POLY-007", {}},  // zero denominator
};

// The numbering carries on from kPolyConversion, which ends at E-POLY-007, so a further conversion
// error cannot simply take the next number. The index restarts all the same: variant 0 is
// E-POLY-008.
constexpr Entry kFactor[] = {
    {"E-POLY-008", "factorization is only defined for non-zero polynomials"},
    {"E-POLY-009", "use a modulus ≥ 2 that fits in a machine word (FLINT `nmod`)"},
    {"E-POLY-010", "report the polynomial as a minimal failing example"},
};

// Row 2 reports that isolation stopped early, so it says nothing about how many roots exist. That
// sets it apart from rows 0 and 1, which reject the input itself.
constexpr Entry kRealRoot[] = {
    {"E-ROOT-001",
     "ensure the input is a polynomial expression with integer coefficients in a single variable"},
    {"E-ROOT-002", "real_roots is only defined for non-zero polynomials"},
    {"E-ROOT-003",
     "isolation gave up before every root was separated; the polynomial is too large or its roots too "
     "close for this isolator"},
};

// There is no E-RES-002.
constexpr Entry kResultant[] = {
    {"E-RES-001",
     "ensure both arguments are polynomial expressions with integer coefficients in the given "
     "variable"},
    {"E-RES-003", {}},
};

// Codes start at 010, so entry(Family::SparseGcd, 0) returns E-INTERP-010. Deriving an index from
// the digits would go wrong here.
constexpr Entry kSparseGcd[] = {
    {"E-INTERP-010", "ensure both polynomials share the same variable list in the same order"},
    {"E-INTERP-011", "retry with a larger term_bound, degree_bound, or a different seed"},
    {"E-INTERP-012", "provide more primes or use a larger prime product threshold"},
};

#define VANTOREL_ERROR_ROWS "core/common/errors_sparse_interp.def"
// kKernelFamilies takes the count by name, as kSparseInterpVariants, so no literal in this file
// has to follow the length of the list.
#define VANTOREL_ERROR_TABLE SparseInterp
#include "core/common/error_catalogue_rows.inc"

// Row 3 asks for more images because a coefficient is recovered only modulo the product M of the
// primes. With primes 5 and 7, M is 35, and −3 and 32 leave the same residue, so the two cannot be
// told apart without a bound on the coefficients.
constexpr Entry kModular[] = {
    {"E-MOD-001", "use a prime modulus p ≥ 2, e.g. 101, 1009, 32749"},
    {"E-MOD-002", "ensure all images share the same variable ordering and modulus"},
    {"E-MOD-003", "provide at least one (MultiPolyFp, prime) pair"},
    {"E-MOD-004", "provide more modular images so the prime product M exceeds 2 * max_coeff²"},
};

// Row 4 recommends gcd(k, p−1) = 1 because the k-th root is then a single power. For k = 3 and p =
// 11 the inverse of 3 modulo 10 is 7, so the root of 8 is 8^7 mod 11 = 2, and 2³ is 8 again.
constexpr Entry kNumberTheory[] = {
    {"E-NT-001", "pass arbitrary-precision integers as decimal strings without spaces"},
    {"E-NT-002", "check parity, positivity, and defined ranges"},
    {"E-NT-003", "verify solvability: residue in ⟨base⟩, or quadratic residue for k=2"},
    {"E-NT-004", "use a prime field modulus where the FLINT primitives apply"},
    {"E-NT-005", "use sqrt (k=2) or primes with gcd(k,p−1)=1; Tonelli–Shanks chains are deferred"},
};

#define VANTOREL_ERROR_ROWS "core/common/errors_lattice.def"
// These rows serve two families, as variant 0 of kPslq wraps this one: entry(Family::Pslq, 0, w)
// returns entry(Family::Lattice, w). The inner call passes no wrapped variant, so a lattice row
// that wrapped a third family would panic; wrapping works one level deep.
#define VANTOREL_ERROR_TABLE Lattice
#include "core/common/error_catalogue_rows.inc"

// The first row stands for the lattice failures, which keep their E-LAT rows.
constexpr Entry kPslq[] = {
    {{}, {}, Family::Lattice},
    {"E-PSLQ-001", "pass [x₀,…,x_{n−1}] with n ≥ 2"},
    {"E-PSLQ-002", "use higher-precision inputs (strings or MPFR literals)"},
    {"E-PSLQ-003", "raise precision_bits — ≈664 bits ≈ 200 decimal digits"},
    {"E-PSLQ-004", "bound the coefficients with max_abs_coeff"},
};

// Field order is family, name, exception class, rows, variant count. by_family() files each
// element by its family field, so the order of the list is free, but a family listed twice or left
// out of both lists panics on the first lookup. The row span takes its length from the array,
// while the count is separate. entry() checks an index against the count alone, so the count must
// not exceed the number of rows. Fourier has count 0: entry() panics for every variant, and
// fourier_entry() uses row() instead.
constexpr FamilyInfo kKernelFamilies[] = {
    {Family::Budget, "budget", "BudgetExceededError", kBudget, kBudgetVariants},
    {Family::Depth, "nesting depth", "DepthLimitError", kDepth, 1},
    {Family::PoolFile, "pool files", "IoError", kPoolFile, kPoolFileVariants},
    {Family::Diff, "differentiation", "DiffError", kDiff, 4},
    {Family::Eval, "evaluation", "", kEval, kEvalVariants},
    {Family::Simplify, "assumptions", "AssumptionError", kSimplify, 1},
    {Family::Integration, "integration", "IntegrationError", kIntegration, 4},
    {Family::Residue, "residues", "", kResidue, kResidueVariants},
    {Family::Laplace, "Laplace transform", "TransformError", kLaplace, 3},
    {Family::Fourier, "Fourier transform", "TransformError", kFourier, 0},
    {Family::ZTransform, "Z transform", "TransformError", kZTransform, 3},
    {Family::Series, "series expansion", "SeriesError", kSeries, 2},
    {Family::Fps, "formal power series", "FpsError", kFps, 7},
    {Family::Asymptotic, "asymptotic expansion", "AsymptoticError", kAsymptotic, 5},
    {Family::Limit, "limits", "LimitError", kLimit, 5},
    {Family::PolyConversion, "polynomial conversion", "ConversionError", kPolyConversion, 7},
    {Family::Factor, "factorisation", "FactorError", kFactor, 3},
    {Family::RealRoot, "real roots", "RealRootError", kRealRoot, 3},
    {Family::Resultant, "resultants", "ResultantError", kResultant, 2},
    {Family::SparseGcd, "sparse gcd", "SparseGcdError", kSparseGcd, 3},
    {Family::SparseInterp, "sparse interpolation", "SparseInterpError", kSparseInterp, kSparseInterpVariants},
    {Family::Modular, "modular tools", "ModularError", kModular, 4},
    {Family::NumberTheory, "number theory", "NumberTheoryError", kNumberTheory, 5},
    {Family::Lattice, "lattice reduction", "LatticeError", kLattice, kLatticeVariants},
    {Family::Pslq, "integer relations", "PslqError", kPslq, 5},
};

}  // namespace

// The span only views the array, and by_family() keeps the address of each element for the rest of
// the program. The list must therefore keep static storage; a span over a local copy would leave
// those pointers dangling.
std::span<const FamilyInfo> kernel_families() { return kKernelFamilies; }

}  // namespace vantorel::errors::detail
