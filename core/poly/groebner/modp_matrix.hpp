#pragma once
// Reduced bases over a word-size prime field by linear algebra on the
// Macaulay matrices of the pairs: all pairs of the lowest sugar at once,
// their two halves as rows, every monomial of those rows that some leading
// monomial divides given one reducer row (symbolic preprocessing), and one
// elimination of the matrix. The rows then share their reducers instead of
// repeating each reduction step per pair, the columns are sorted once per
// matrix instead of through a heap per step, and no monomial is hashed
// more than once per matrix.
//
// Nothing here follows the decisions of the rational Buchberger run, so
// the result comes in no production order (elements sorted by leading
// monomial, largest first); the reduced basis itself is unique.
#include <atomic>
#include <expected>
#include <vector>

#include "core/poly/groebner/modp.hpp"

namespace vantorel::groebner::modp {

// The reduced monic basis of the ideal of the images, largest leading
// monomial first. The budget is checked per matrix and per block of rows;
// a run on another thread than its caller's also stops there once
// `abandon` is set, with the empty list.
std::expected<std::vector<ModPoly>, BudgetExceeded> matrix_basis(const Ring& ring, const Field& f,
                                                                 std::vector<ModPoly> gens,
                                                                 const std::atomic<bool>* abandon = nullptr);

}  // namespace vantorel::groebner::modp
