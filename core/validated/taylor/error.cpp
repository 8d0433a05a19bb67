/*
 * Builds failure values that the Taylor rules share, so a condition keeps one text wherever it is
 * detected. The constructors take no argument and fix the kind themselves: a domain violation for
 * an argument outside the function's domain, not-finite for a bound that came out unusable,
 * no-rule for an oversized integer exponent.
 */
#include "core/validated/taylor/error.hpp"

namespace vantorel {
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
