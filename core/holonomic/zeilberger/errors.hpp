#pragma once
// HolonomicError: the refusals of the hypergeometric term parser, the shift
// quotients and Zeilberger's algorithm, from the rows of errors_holonomic.def
// (E-HOLO-001 … 004). Each alternative carries the message chosen by the code
// that refuses; the display puts it into the row's text.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "core/common/error_family.hpp"

namespace vantorel {

namespace holonomic_error {
struct NotProperHypergeometric { std::string detail; auto fields() const { return std::tie(detail); } bool operator==(const NotProperHypergeometric&) const = default; };
struct SearchExhausted { std::string detail; auto fields() const { return std::tie(detail); } bool operator==(const SearchExhausted&) const = default; };
struct VerificationFailed { std::string detail; auto fields() const { return std::tie(detail); } bool operator==(const VerificationFailed&) const = default; };
struct InvalidInput { std::string detail; auto fields() const { return std::tie(detail); } bool operator==(const InvalidInput&) const = default; };
}  // namespace holonomic_error

#define VANTOREL_ERROR_TYPE HolonomicError
#define VANTOREL_ERROR_ROWS "core/common/errors_holonomic.def"
#define VANTOREL_ERROR_NS holonomic_error
#define VANTOREL_ERROR_FAMILY Holonomic
#include "core/common/error_family_type.inc"
  // The alternative of `kind` carrying `detail`.
  HolonomicError(Kind kind, std::string detail);
  static HolonomicError not_proper(std::string detail) { return NotProperHypergeometric{std::move(detail)}; }
  static HolonomicError search_exhausted(std::string detail) { return SearchExhausted{std::move(detail)}; }
  static HolonomicError verification_failed(std::string detail) { return VerificationFailed{std::move(detail)}; }
  static HolonomicError invalid_input(std::string detail) { return InvalidInput{std::move(detail)}; }

  // The message the refusing code chose, without the row's text around it.
  const std::string& detail() const;
};

}  // namespace vantorel
