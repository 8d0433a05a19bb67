#pragma once
// The basis computations on working polynomials, shared by the entry points
// of this folder (nothing outside it needs them).
#include <expected>
#include <vector>

#include "core/poly/groebner/work_poly.hpp"

namespace vantorel::groebner {

// Buchberger's loop and the inter-reduction over primitive working
// polynomials; the result is primitive, in production order.
std::expected<std::vector<WorkPoly>, BudgetExceeded> buchberger(const Ring& ring, std::vector<WorkPoly> gens);
std::expected<std::vector<WorkPoly>, BudgetExceeded> inter_reduce(const Ring& ring, std::vector<WorkPoly> basis);

// Conversions of whole lists: generators made primitive (zeros dropped),
// results made monic.
std::vector<WorkPoly> to_work_list(const std::vector<GbPoly>& polys, const Ring& ring);
std::vector<GbPoly> to_monic_list(const std::vector<WorkPoly>& polys, const Ring& ring);

}  // namespace vantorel::groebner
