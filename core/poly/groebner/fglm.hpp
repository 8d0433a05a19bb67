#pragma once
// FGLM: the reduced lex basis of a zero-dimensional ideal from its reduced
// grevlex basis, by linear algebra in the quotient ring.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/gbpoly.hpp"

namespace vantorel::fglm {

using Exponents = GbPoly::Exponents;

// The largest total degree a standard monomial may reach before the
// conversion gives up.
inline constexpr std::uint32_t kMaxNormalSetDegree = 50;

// Whether every variable has a pure power among the grevlex leading
// monomials of G (true for n = 0, false for an empty G otherwise; the unit
// ideal [1] is not zero-dimensional by this test).
bool is_zero_dimensional(const std::vector<GbPoly>& g, std::size_t n);

// The monomials of n slots no grevlex leading monomial of G divides,
// ascending under grevlex; nothing when one of degree 50 exists.
std::optional<std::vector<Exponents>> normal_set(const std::vector<GbPoly>& g, std::size_t n);

// All exponent vectors of n slots and total degree d, ascending under lex.
std::vector<Exponents> monomials_of_degree(std::size_t n, std::uint32_t d);

// The reduced lex basis (elements by increasing leading monomial), or
// nothing when a limit was hit: a standard monomial of degree 50, or more
// than D·(n + 2) + 200 monomials visited (D the dimension of the quotient).
// One budget check per visited monomial; a stop ends it with no basis.
std::expected<std::optional<std::vector<GbPoly>>, BudgetExceeded> fglm_to_lex(const std::vector<GbPoly>& g,
                                                                              std::size_t n);

}  // namespace vantorel::fglm
