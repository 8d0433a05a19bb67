#pragma once
// QHolonomicError: the refusals of the q-Zeilberger engine, from the rows of
// errors_qholonomic.def (E-HOLO-020 … 024). Each alternative carries the
// detail chosen by the refusing code; the display puts it into the row's text.
//
// A budget stop met inside the engine becomes SearchExhausted with the text of
// `check_budget`, and the stop itself is parked in the thread's budget trip
// slot, from which the Python binding raises the budget error instead.
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "core/budget/budget.hpp"
#include "core/common/error_family.hpp"

namespace vantorel {

#define VANTOREL_ERROR_TYPE QHolonomicError
#define VANTOREL_ERROR_ROWS "core/common/errors_qholonomic.def"
#define VANTOREL_ERROR_NS qholonomic_error
#define VANTOREL_ERROR_FAMILY QHolonomic
#include "core/common/error_family_type.inc"
  static QHolonomicError not_q_hypergeometric(std::string d) { return NotQHypergeometric{std::move(d)}; }
  static QHolonomicError search_exhausted(std::string d) { return SearchExhausted{std::move(d)}; }
  static QHolonomicError verification_failed(std::string d) { return VerificationFailed{std::move(d)}; }
  static QHolonomicError invalid_input(std::string d) { return InvalidInput{std::move(d)}; }
  static QHolonomicError unsupported(std::string d) { return Unsupported{std::move(d)}; }

  // The refusing code's message, without the row's text around it.
  const std::string& detail() const {
    return std::visit([](const auto& alt) -> const std::string& { return alt.text; }, v_);
  }
};

namespace qzeil {

// One full budget check; a stop is parked in the budget trip slot and
// returned as SearchExhausted.
std::optional<QHolonomicError> check_budget();
// The same mapping for a stop the field arithmetic recorded.
QHolonomicError budget_error(const BudgetExceeded& stop);

}  // namespace qzeil
}  // namespace vantorel
