#pragma once
// HolonomicError: the refusals of the hypergeometric term parser, the shift
// quotients and Zeilberger's algorithm. A kind (in code order, E-HOLO-001 …
// 004) and the message chosen by the code that refuses; the display puts the
// message into the kind's text, and code and remediation come from the
// error catalogue.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/error_catalogue.hpp"

namespace vantorel {

class HolonomicError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Holonomic;

  enum class Kind : std::uint8_t { NotProperHypergeometric, SearchExhausted, VerificationFailed, InvalidInput };

  HolonomicError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  static HolonomicError not_proper(std::string detail) { return {Kind::NotProperHypergeometric, std::move(detail)}; }
  static HolonomicError search_exhausted(std::string detail) { return {Kind::SearchExhausted, std::move(detail)}; }

  Kind kind() const { return kind_; }
  // The message the refusing code chose, without the kind's text around it.
  const std::string& detail() const { return detail_; }
  // "holonomic: not a proper hypergeometric term: {}", …
  std::string message() const;
  std::string_view code() const;
  std::string_view remediation() const;
  bool operator==(const HolonomicError&) const = default;

 private:
  Kind kind_;
  std::string detail_;
};

}  // namespace vantorel
