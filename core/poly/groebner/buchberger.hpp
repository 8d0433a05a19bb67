#pragma once
// Reduced Gröbner bases over Q by Buchberger's algorithm with the sugar
// strategy and the Gebauer–Möller pair update.
#include <expected>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/gbpoly.hpp"

namespace vantorel::buchberger {

// The reduced Gröbner basis of the ideal of the generators (all over one
// slot count): monic elements in production order (the surviving
// generators in input order, then the surviving new elements in the order
// they were found), never sorted; empty for the zero ideal. The budget is
// checked per pair and per reduction step; a stop ends the run with no basis.
std::expected<std::vector<GbPoly>, BudgetExceeded> groebner_basis(std::vector<GbPoly> generators,
                                                                  MonomialOrder order);

// The reduced basis under the elimination order for the first `block`
// slots: grevlex on them, ties broken by grevlex on the other slots. Its
// elements free of those slots are the reduced grevlex basis of the
// elimination ideal (over the other slots).
std::expected<std::vector<GbPoly>, BudgetExceeded> elimination_basis(std::vector<GbPoly> generators,
                                                                      std::size_t block);

// The minimalising inter-reduction of a list that already is a Gröbner
// basis: each element in turn is replaced by its monic normal form modulo
// the others, or removed when that is zero.
std::expected<std::vector<GbPoly>, BudgetExceeded> reduce_basis(std::vector<GbPoly> basis, MonomialOrder order);

}  // namespace vantorel::buchberger
