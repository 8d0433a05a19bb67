#pragma once
// Cylindrical algebraic decomposition over the rationals, for sentences in
// one or two real variables.
//
//   project  the projection set of polynomials with respect to one variable:
//            the resultant of each polynomial with its derivative (standing
//            in for the discriminant; it carries the leading coefficient as a
//            factor) and the pairwise resultants, normalised in the remaining
//            variables, ascending by id;
//   lift     the isolated real roots of the squarefree lcm of univariate
//            integer polynomials: the sections of a one-dimensional CAD;
//   decide   the truth of a closed sentence with at most two quantifiers in
//            front and a polynomial body, with a rational witness for the
//            existential variables when one was found.
//
// Every answer is exact. Samples are rationals; a real root that is not
// rational is examined exactly (gcd and sign tests on its isolating
// interval) where the decision needs it, and where that is not enough the
// decision refuses with a Cad error rather than guess.
//
// All three charge the thread's budget per resultant, per root isolation
// and per outer sample (see charge() in error.hpp).
#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"
#include "core/logic/formula.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/unipoly.hpp"
#include "core/real/cad/error.hpp"

namespace vantorel::cad {

// ---- projection and lifting ---------------------------------------------------
std::expected<IdList, CadError> project(const IdList& polys, ExprId elim_var, ExprPool& pool);
std::expected<std::vector<RootInterval>, CadError> lift(const IdList& polys, ExprId main_var,
                                                        ExprPool& pool);

// ---- univariate building blocks --------------------------------------------------
// The squarefree part of the lcm of the squarefree parts of the nonzero
// polynomials (1 in `var` when none is nonzero): their real roots, each once.
UniPoly combined_poly(ExprId var, const std::vector<UniPoly>& polys);
// 2 + Σ_{i<m} |c_i| / |c_m|: above the absolute value of every real root
// (1 for a constant).
BigRat root_bound(const UniPoly& p);
BigRat midpoint(const BigRat& a, const BigRat& b);
// p(q) by Horner's rule, exactly.
BigRat eval_at_rational(const UniPoly& p, const BigRat& q);

// ---- decision --------------------------------------------------------------------
using Witness = std::map<ExprId, BigRat>;
struct Decision {
  bool truth = false;
  // For a true sentence whose outer quantifier is ∃, a rational value of
  // each existential variable when one was found.
  std::optional<Witness> witness;
};

std::expected<Decision, CadError> decide(ExprId formula, ExprPool& pool);
std::expected<Decision, CadError> decide_sentence(const logic::Formula& f, ExprPool& pool);
// ∃x φ for a quantifier-free φ in x alone.
std::expected<Decision, CadError> decide_one_var(ExprId x, const logic::Formula& phi, ExprPool& pool);

// ---- the formula as a function of one variable ---------------------------------------
// The truth of quantifier-free φ at x = q.
std::expected<bool, CadError> eval_qf(const logic::Formula& phi, ExprId x, const BigRat& q,
                                      ExprPool& pool);

// One real root of a squarefree polynomial: its isolating interval and the
// polynomial. lo = hi for a rational root; otherwise the root is irrational
// and lies strictly inside.
struct RootSample {
  BigRat lo, hi;
  UniPoly poly;
};
// The truth of quantifier-free φ at the root, decided exactly.
std::expected<bool, CadError> eval_at_algebraic(const logic::Formula& phi, ExprId x, const RootSample& root,
                                                ExprPool& pool);

}  // namespace vantorel::cad
