#pragma once
// ValidatedError: the one failure value of validated numerics (Taylor models,
// their function rules, range enclosures, signs, roots and integrals). Its
// kinds are the rows of core/common/errors_validated.def, in code order
// (E-VALIDATED-001 … 005); each carries one text, which the row's template
// displays, and the code and remediation come from the same row.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/common/error_family.hpp"

namespace vantorel {


#define VANTOREL_ERROR_TYPE ValidatedError
#define VANTOREL_ERROR_ROWS "core/common/errors_validated.def"
#define VANTOREL_ERROR_NS validated_error
#define VANTOREL_ERROR_FAMILY Validated
#include "core/common/error_family_type.inc"

  // The construct that has no rigorous rule ("function `floor`").
  static ValidatedError no_rule(std::string what) { return NoRule{std::move(what)}; }
  // The name of a free symbol without an interval.
  static ValidatedError unbound_symbol(std::string name) { return UnboundSymbol{std::move(name)}; }
  // A sentence naming the violated condition.
  static ValidatedError domain_violation(std::string why) { return DomainViolation{std::move(why)}; }
  // The label of the enclosure that was not finite.
  static ValidatedError not_finite(std::string label) { return NotFinite{std::move(label)}; }
  // A sentence naming the bad argument.
  static ValidatedError invalid_request(std::string why) { return InvalidRequest{std::move(why)}; }

  // The carried text, whatever the kind.
  const std::string& text() const {
    return std::visit([](const auto& alt) -> const std::string& { return alt.text; }, v_);
  }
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
