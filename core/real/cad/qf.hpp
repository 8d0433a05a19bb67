#pragma once
// Quantifier-free formulas as the decision reads them: their symbols and
// atom polynomials, substitution of a value, and evaluation with every atom
// read as a polynomial in one variable.
#include <expected>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/logic/formula.hpp"
#include "core/real/cad/cad.hpp"
#include "core/real/cad/univariate.hpp"

namespace vantorel::cad {

using logic::Formula;

// The free symbols of the atoms and the variables of the quantifiers.
std::set<ExprId> formula_symbols(const Formula& f, const ExprPool& pool);
// A quantifier reached through Not, And and Or.
bool contains_quantifier(const Formula& f);
// An atom of kind Eq, Le or Ge (and Ne with `with_ne`) reached through Not,
// And and Or.
bool has_nonstrict_atom(const Formula& f, bool with_ne = false);

// lhs + (−1)·rhs, built with the plain constructors.
ExprId atom_poly(ExprId lhs, ExprId rhs, ExprPool& pool);
// One polynomial per atom, left first; a Not counts as its atom.
std::expected<IdList, CadError> collect_atom_polys(const Formula& f, ExprPool& pool);
// The nonzero polynomials in x of the Eq, Le and Ge atoms (the atoms that
// can hold at a root and nowhere near it), left first.
std::expected<std::vector<UniPoly>, CadError> collect_nonstrict_polys(const Formula& f, ExprId x,
                                                                      ExprPool& pool);
// χ with x replaced by the node t.
std::expected<Formula, CadError> substitute(const Formula& chi, ExprId x, ExprId t, ExprPool& pool);

// φ with each atom converted once to a polynomial in x (rational
// coefficients scaled to integers: same signs). Holds a reference to φ.
class QfInX {
 public:
  static std::expected<QfInX, CadError> compile(const Formula& phi, ExprId x, ExprPool& pool);
  // The truth at x = q.
  std::expected<bool, CadError> at(const BigRat& q) const;
  // The truth at an isolated root, exact.
  std::expected<bool, CadError> at_root(const RootSample& root) const;
  // The nonzero atom polynomials, in atom order.
  std::vector<UniPoly> nonzero_polys() const;

 private:
  struct Atom {
    UniPoly poly;
    Coeffs coeffs;
  };
  const Formula* phi_ = nullptr;
  std::unordered_map<const Formula*, Atom> atoms_;
  std::vector<const Formula*> order_;
};

}  // namespace vantorel::cad
