#pragma once
// Integration of rational functions of one variable over Q: polynomial part,
// Hermite reduction over a squarefree decomposition, and the logarithmic
// part on the irreducible factors of the squarefree denominator (grouped
// logarithms when every residue is rational, else factor by factor:
// logarithms, arctangents, logarithms with a square root, and root sums over
// a number field for factors of degree >= 3).
//
// Nothing here simplifies or records steps: terms are built with the pool's
// plain constructors and the caller simplifies and verifies. Every failure
// is a decline (none), a budget stop or a set cancellation flag included;
// the exhausted budget stays for the caller's next check.
//
// Root sums follow `roots` (risch/nesting.hpp): Allowed returns them,
// WhenExpressible only when the rule's judge says their roots can be
// written out, None declines.
#include <optional>
#include <span>
#include <vector>

#include "core/integrate/risch/nesting.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

namespace rational_integrate {

struct HermiteResult {
  IdList terms;       // the rational part, B·V^(−j) terms in order
  QPoly numerator;    // the remaining integrand numerator/denominator,
  QPoly denominator;  // with a monic squarefree denominator
};

// The root sums of an answer that are exact by construction, for a check
// that cannot evaluate them to enough digits: each gcd over its residue
// field was found by an exact solve and checked exactly (see residue_fibre
// in rational_log.cpp), so d/dx of root_sums[i] is derivatives[i] = A/p for
// its factor p. rest is the answer without them, to be checked against the
// integrand minus those derivatives.
struct ExactRootSums {
  IdList root_sums;
  IdList derivatives;
  ExprId rest{};
};

// ∫ expr d(var), without a constant; none declines (polynomials and the
// zero integrand are left to other tiers). `exact`, when given, receives the
// answer's root sums that are exact by construction.
std::optional<ExprId> integrate_rational(ExprId expr, ExprId var, ExprPool& pool, RootSumRule roots,
                                         ExactRootSums* exact = nullptr);

// A_i with num/(f_1···f_n) = Σ A_i/f_i, deg A_i < deg f_i; none when the
// factors are not pairwise coprime or the list is empty.
std::optional<std::vector<QPoly>> partial_fractions(const QPoly& num, const std::vector<QPoly>& factors);
// For deg a < deg d and d monic.
std::optional<HermiteResult> hermite_reduce(const QPoly& a, const QPoly& d, ExprId var, ExprPool& pool);

// The logarithmic part of a/d, d monic squarefree of degree >= 1, deg a < deg d,
// worked on the irreducible factors of d: one logarithm per residue when
// every residue is rational, else per factor (logarithms, arctangents,
// square-root logarithms and root sums, as `roots` allows).
std::optional<IdList> log_part(const QPoly& a, const QPoly& d, ExprId var, ExprPool& pool, RootSumRule roots,
                               ExactRootSums* exact = nullptr);
// The monic irreducible factors of p over Q, each repeated by its
// multiplicity, in FLINT's order; none when the factorisation fails.
std::optional<std::vector<QPoly>> irreducible_factors(const QPoly& p, ExprId var, ExprPool& pool);
// e when c = 1, else the product c·e.
ExprId coeff_times(const BigRat& c, ExprId e, ExprPool& pool);

}  // namespace rational_integrate

}  // namespace vantorel
