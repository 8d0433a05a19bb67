#pragma once
// GroebnerBasis: a reduced basis with the order it is reduced under, and the
// operations on it.
#include <cstddef>
#include <expected>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/gbpoly.hpp"

namespace vantorel {

struct GroebnerBasis {
  using Result = std::expected<GroebnerBasis, BudgetExceeded>;

  // Reduced and monic, in production order (never sorted); all over one
  // slot count; empty for the zero ideal.
  std::vector<GbPoly> polys;
  MonomialOrder order = MonomialOrder::Lex;

  // Buchberger's algorithm in `order`.
  static Result compute_with_order(std::vector<GbPoly> generators, MonomialOrder order);
  // The lex basis: through grevlex and FGLM when the grevlex basis is
  // zero-dimensional and FGLM succeeds, else by Buchberger in lex (always
  // directly for one slot or fewer).
  static Result compute_lex(std::vector<GbPoly> generators);
  // The signature-based loop of f5.hpp in `order` (no FGLM route).
  static Result compute_f5(std::vector<GbPoly> generators, MonomialOrder order);

  // The full normal form of p modulo the generators, not made monic.
  std::expected<GbPoly, BudgetExceeded> reduce(const GbPoly& p) const;
  // Ideal membership: the normal form is zero.
  std::expected<bool, BudgetExceeded> contains(const GbPoly& p) const;
  // A basis, in this basis's order, of the elimination ideal: the ideal's
  // elements free of the variables at `positions` (positions beyond the
  // slots are ignored). For a lex basis whose eliminated variables come
  // first these are its generators free of them; otherwise a basis under an
  // elimination order for those variables is computed for the purpose
  // (slots keep their numbering) and its elements free of them are brought
  // to this basis's order. That computation starts from `generators` when
  // given (they must generate the same ideal; the few polynomials a basis
  // was computed from are a far cheaper start than a long basis in another
  // order), else from this basis.
  Result eliminate(const std::vector<std::size_t>& positions, const std::vector<GbPoly>& generators = {}) const;
};

}  // namespace vantorel
