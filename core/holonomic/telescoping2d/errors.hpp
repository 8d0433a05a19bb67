#pragma once
// Telescoping2dError: the refusals of multi-index creative telescoping, from
// the rows of errors_telescoping.def (E-HOLO-040 … 042).
//
// A budget stop met in the search becomes SearchExhausted with the text of
// `check_budget`; the stop itself is parked in the thread's budget trip slot,
// from which the Python binding raises the budget error instead.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/budget/budget.hpp"
#include "core/common/error_family.hpp"

namespace vantorel {

#define VANTOREL_ERROR_TYPE Telescoping2dError
#define VANTOREL_ERROR_ROWS "core/common/errors_telescoping.def"
#define VANTOREL_ERROR_NS telescoping_error
#define VANTOREL_ERROR_FAMILY Telescoping
#include "core/common/error_family_type.inc"
  static Telescoping2dError not_proper(std::string d) { return NotProperHypergeometric{std::move(d)}; }
  static Telescoping2dError exhausted(std::string d) { return SearchExhausted{std::move(d)}; }
  static Telescoping2dError invalid_input(std::string d) { return InvalidInput{std::move(d)}; }
};

namespace telescoping2d {

// One full budget check; a stop is parked in the trip slot and returned as
// SearchExhausted naming the stop's code.
std::optional<Telescoping2dError> check_budget();

}  // namespace telescoping2d
}  // namespace vantorel
