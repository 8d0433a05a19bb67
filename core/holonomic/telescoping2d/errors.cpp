/*
 * Turns a stop reported by the budget into a SearchExhausted refusal, and stores the stop's error
 * in the trip slot before the message is built from it.
 */
#include "core/holonomic/telescoping2d/errors.hpp"

#include <fmt/format.h>

namespace vantorel::telescoping2d {

std::optional<Telescoping2dError> check_budget() {
  auto st = budget::check();
  if (st) return std::nullopt;
  budget::store_trip(st.error());
  return Telescoping2dError::exhausted(fmt::format(
      "the multi-index telescoping search was stopped before it finished, and no certificate was found up to that "
      "point — this is NOT a statement that none exists: {} [{}]",
      st.error().message(), st.error().code()));
}

}  // namespace vantorel::telescoping2d
