#pragma once
// Routh–Hurwitz stability: the Routh array of a characteristic polynomial
// whose coefficients may be expressions in free parameters, its first
// column and the stability condition (every first-column entry of the
// leading coefficient's sign), and the same recursion over the rationals
// for the integrators.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"
#include "core/logic/formula.hpp"
#include "core/poly/qpoly.hpp"
#include "core/real/cad/error.hpp"

namespace vantorel::routh {

inline constexpr std::uint32_t kMaxDegree = 24;

struct RouthResult {
  // The first entry of every row after numerator extraction, top to bottom.
  IdList first_column;
  // degree + 1 rows of width ⌊degree/2⌋ + 1, as built (the table of −poly
  // when its leading coefficient is a negative constant); fewer when a
  // first-column entry is identically zero.
  std::vector<IdList> rows;
  // True, False, one atom, a left-nested And of atoms entry > 0 (or all
  // entry < 0), or the Or of two such Ands; for a leading coefficient that
  // may vanish, or'd with (lead = 0 ∧ the condition of the polynomial
  // below it), and for a constant that may vanish, constant ≠ 0.
  logic::Formula condition = logic::Formula::constant(true);
  std::uint32_t degree = 0;

  ExprId condition_expr(ExprPool& pool) const { return logic::formula_to_expr(condition, pool); }
};

// The Routh table of `poly` in `s`, which must be an expanded polynomial of
// degree at most kMaxDegree. A first-column entry is the numerator of the
// row's first entry, its sign kept: a denominator that is (up to a constant)
// a product of earlier first-column entries, which the condition requires
// to have the leading coefficient's sign, is divided out with its sign; any
// other is multiplied into the numerator (same sign as the quotient).
// The condition is sign agreement with the leading coefficient: entries > 0
// for a positive constant one, entries < 0 for a negative constant one
// (the table is built on −poly and its entries negated back), and either
// for a leading coefficient of unknown sign; where that coefficient may
// vanish, the case where it does is added, so that the condition holds
// exactly where the polynomial is Hurwitz (a·s² + s + 1: a > 0 ∨ a = 0),
// and never where it is the zero polynomial. A first-column entry that is
// identically zero ends the table at its row (the next pivot would be 0⁻¹)
// and makes the condition False: a Hurwitz polynomial has no zero entry.
std::expected<RouthResult, cad::CadError> routh_table(ExprId poly, ExprId s, ExprPool& pool);

// The degree of an expanded polynomial in s, or none.
std::optional<std::uint32_t> degree(ExprId e, ExprId s, const ExprPool& pool);
bool is_free_of(ExprId e, ExprId s, const ExprPool& pool);
// The free symbols of poly other than s, ascending.
IdList parameters(ExprId poly, ExprId s, const ExprPool& pool);

// Rows 2 … n of the Routh array from rows 0 and 1 (both of one width w):
// entry j − 1 of row k is next(p, pp[0], pp[j], prev[j]) with prev = row
// k − 1, pp = row k − 2 and p = prev[0], a missing entry counting as `zero`.
// `next` answers none to stop; the rows built so far are returned.
template <class T, class Next>
std::vector<std::vector<T>> routh_array(std::vector<T> row0, std::vector<T> row1, std::uint32_t n, const T& zero,
                                        Next&& next) {
  const std::size_t w = row0.size();
  std::vector<std::vector<T>> rows;
  rows.push_back(std::move(row0));
  rows.push_back(std::move(row1));
  for (std::uint32_t k = 2; k <= n; ++k) {
    const std::vector<T>& prev = rows[k - 1];
    const std::vector<T>& pp = rows[k - 2];
    std::vector<T> row;
    row.reserve(w);
    for (std::size_t j = 1; j <= w; ++j) {
      auto entry = next(prev[0], pp[0], j < w ? pp[j] : zero, j < w ? prev[j] : zero);
      if (!entry) return rows;
      row.push_back(std::move(*entry));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Every root of p (coefficients constant term first) in the open left
// half-plane, by the same recursion over ℚ; the zero polynomial is not.
bool is_hurwitz(const QPoly& p);

}  // namespace vantorel::routh
