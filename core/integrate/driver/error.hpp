#pragma once
// IntegrateError: the error of indefinite integration and of every route that
// feeds it, and the budget gate the routes share.
//
// A budget stop travels inside integration as a not-implemented error whose
// message begins with errors::kBudgetMarker and the stop's code in brackets,
// so that routes which pass errors on unchanged pass stops on too; code,
// display and remediation read the stop back out of the message.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/budget/budget.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/kernel/derivation.hpp"

namespace vantorel {

class IntegrateError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Integration;
  // In the order of the error codes E-INT-001 … 004.
  enum class Kind : std::uint8_t { NotImplemented, DivisionByZero, UnsupportedExtension, NonElementary };

  static IntegrateError not_implemented(std::string message) {
    return IntegrateError(Kind::NotImplemented, std::move(message), 0);
  }
  static IntegrateError division_by_zero() { return IntegrateError(Kind::DivisionByZero, {}, 0); }
  static IntegrateError unsupported_extension(std::uint32_t degree) {
    return IntegrateError(Kind::UnsupportedExtension, {}, degree);
  }
  static IntegrateError non_elementary(std::string message) {
    return IntegrateError(Kind::NonElementary, std::move(message), 0);
  }

  Kind kind() const { return kind_; }
  // The payload of NotImplemented and NonElementary; empty otherwise.
  const std::string& text() const { return text_; }
  std::uint32_t degree() const { return degree_; }

  // The display text: "integrate: not implemented: {}", "integrate: {}" for a
  // budget stop (the message without its marker), ...
  std::string message() const;
  // "E-INT-00k", or the budget code a budget-stop message carries.
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
  // A not-implemented message that begins with the budget marker.
  bool is_budget_exhaustion() const;
  // A not-implemented error that is not a budget stop.
  bool is_plain_decline() const { return kind_ == Kind::NotImplemented && !is_budget_exhaustion(); }
  // DivisionByZero, UnsupportedExtension or NonElementary: the errors that
  // end the driver after the special-function fallback.
  bool is_final() const { return kind_ != Kind::NotImplemented; }
  bool operator==(const IntegrateError&) const = default;

 private:
  IntegrateError(Kind kind, std::string text, std::uint32_t degree)
      : kind_(kind), text_(std::move(text)), degree_(degree) {}
  const errors::Entry& entry() const;

  Kind kind_;
  std::string text_;
  std::uint32_t degree_;
};

// An antiderivative with its derivation, or the reason there is none.
using IntegrateOutcome = std::expected<Derivation, IntegrateError>;

namespace engine {

// The budget-stop error of a stop: "[[budget]][E-BUDGET-00k] " followed by
// the stop's display text. Every kind of stop keeps its own code (memory and
// address-space stops included).
IntegrateError budget_failure(const BudgetExceeded& stop);
// The gate run before each tier: a set cancellation flag, the wall clock,
// one charged step and the exact-arithmetic memory limit (budget::check).
// The budget-stop error of the first stop found, or nothing.
std::optional<IntegrateError> budget_gate();

}  // namespace engine
}  // namespace vantorel
