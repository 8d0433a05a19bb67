/*
 * Turns a budget stop into a SearchExhausted error while storing the stop itself through
 * budget::store_trip; check_budget polls the budget and sends a failed check down that same path.
 */
#include "core/holonomic/qzeil/errors.hpp"

#include <fmt/format.h>

namespace vantorel::qzeil {

QHolonomicError budget_error(const BudgetExceeded& stop) {
  budget::store_trip(stop);
  return QHolonomicError::search_exhausted(fmt::format(
      "the q-Zeilberger search was stopped before it finished, and no certificate was found up to that point — "
      "this is NOT a statement that none exists: {} [{}]",
      stop.message(), stop.code()));
}

std::optional<QHolonomicError> check_budget() {
  if (auto st = budget::check(); !st) return budget_error(st.error());
  return std::nullopt;
}

}  // namespace vantorel::qzeil
