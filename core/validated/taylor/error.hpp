#pragma once
// ValidatedError: the one failure value of validated numerics (Taylor models,
// their function rules, range enclosures). Five kinds, each carrying one
// text; the display puts the text into the kind's template, and the code and
// remediation come from the error catalogue by kind.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/common/error_catalogue.hpp"

namespace vantorel {

class ValidatedError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Validated;
  // In code order: E-VALIDATED-001 … 005.
  enum class Kind : std::uint8_t { NoRule, UnboundSymbol, DomainViolation, NotFinite, InvalidRequest };

  // The construct that has no rigorous rule ("function `floor`").
  static ValidatedError no_rule(std::string what) { return {Kind::NoRule, std::move(what)}; }
  // The name of a free symbol without an interval.
  static ValidatedError unbound_symbol(std::string name) { return {Kind::UnboundSymbol, std::move(name)}; }
  // A sentence naming the violated condition.
  static ValidatedError domain_violation(std::string why) { return {Kind::DomainViolation, std::move(why)}; }
  // The label of the enclosure that was not finite.
  static ValidatedError not_finite(std::string label) { return {Kind::NotFinite, std::move(label)}; }
  // A sentence naming the bad argument.
  static ValidatedError invalid_request(std::string why) { return {Kind::InvalidRequest, std::move(why)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // "no rigorous Taylor model rule for function `floor`", …
  std::string message() const;
  std::string_view code() const;
  std::string_view remediation() const;
  bool operator==(const ValidatedError&) const = default;

 private:
  ValidatedError(Kind k, std::string text) : kind_(k), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

namespace taylor {

// The shared texts of several rules, one constructor each.
ValidatedError err_dilog_near_cut();
ValidatedError err_dilog_past_branch();
ValidatedError err_dilog_remainder();
ValidatedError err_sqrt_negative();
ValidatedError err_asinh_derivative();
ValidatedError err_asinh_radius();
ValidatedError err_fresnel_remainder();
ValidatedError err_exponent_too_large();

}  // namespace taylor
}  // namespace vantorel
