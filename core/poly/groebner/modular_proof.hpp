#pragma once
// The checks over Q that prove a lifted candidate of the modular route
// (see modular.hpp for how they combine into a proof).
#include <expected>
#include <vector>

#include "core/poly/groebner/work_poly.hpp"

namespace vantorel::groebner::modular {

// Every polynomial reduces to zero modulo the divisors.
std::expected<bool, BudgetExceeded> all_reduce(const Ring& ring, const std::vector<WorkPoly>& polys,
                                               const std::vector<WorkPoly>& divisors);
// Buchberger's criterion over Q, on the pairs the Gebauer–Möller update
// keeps.
std::expected<bool, BudgetExceeded> is_groebner(const Ring& ring, const std::vector<WorkPoly>& g);
// No term of an element is a multiple of another element's leading monomial.
bool is_reduced(const Ring& ring, const std::vector<WorkPoly>& g);
// Every leading monomial of d is a multiple of one of g.
bool leads_covered(const Ring& ring, const std::vector<WorkPoly>& d, const std::vector<WorkPoly>& g);

}  // namespace vantorel::groebner::modular
