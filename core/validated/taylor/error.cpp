#include "core/validated/taylor/error.hpp"

#include <array>

#include <fmt/format.h>

namespace vantorel {
namespace {

constexpr std::array<std::string_view, 5> kTemplates = {
    "no rigorous Taylor model rule for {}",
    "symbol `{}` has no interval in the box",
    "domain violation on the box: {}",
    "enclosure is not finite: {}",
    "invalid request: {}",
};

}  // namespace

std::string ValidatedError::message() const {
  return fmt::format(fmt::runtime(kTemplates[static_cast<std::size_t>(kind_)]), text_);
}

std::string_view ValidatedError::code() const {
  return errors::row(kFamily, static_cast<std::size_t>(kind_)).code;
}

std::string_view ValidatedError::remediation() const {
  return errors::row(kFamily, static_cast<std::size_t>(kind_)).remediation;
}

namespace taylor {

ValidatedError err_dilog_near_cut() {
  return ValidatedError::domain_violation("dilog expansion point too close to the branch cut");
}
ValidatedError err_dilog_past_branch() {
  return ValidatedError::domain_violation("dilog expansion point past the branch point 1");
}
ValidatedError err_dilog_remainder() { return ValidatedError::not_finite("dilog remainder bound"); }
ValidatedError err_sqrt_negative() { return ValidatedError::domain_violation("sqrt lower bound is negative"); }
ValidatedError err_asinh_derivative() { return ValidatedError::not_finite("asinh derivative bound"); }
ValidatedError err_asinh_radius() { return ValidatedError::not_finite("asinh convergence radius"); }
ValidatedError err_fresnel_remainder() { return ValidatedError::not_finite("Fresnel remainder bound"); }
ValidatedError err_exponent_too_large() { return ValidatedError::no_rule("integer exponent does not fit in i64"); }

}  // namespace taylor
}  // namespace vantorel
