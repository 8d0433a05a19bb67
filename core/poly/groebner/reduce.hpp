#pragma once
// S-polynomials and normal forms of GbPoly values.
#include <expected>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/gbpoly.hpp"

namespace vantorel::reduce {

// (1/lc f)·x^u·f − (1/lc g)·x^v·g with x^u·lm f = x^v·lm g = lcm of the two
// leading monomials; zero when f or g is zero. Keeps f's slot count.
GbPoly s_polynomial(const GbPoly& f, const GbPoly& g, MonomialOrder order);

// The full remainder of p modulo the divisors (zero divisors are skipped, a
// divisor over another slot count never divides). Each step uses the first
// divisor, counted cyclically from the one used last, whose leading
// monomial divides the leading monomial of what is left; a leading term no
// divisor divides moves to the remainder. The remainder is not made monic.
// A budget stop ends it.
std::expected<GbPoly, BudgetExceeded> normal_form(const GbPoly& p, const std::vector<GbPoly>& divisors,
                                                  MonomialOrder order);

}  // namespace vantorel::reduce
