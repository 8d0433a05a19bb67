/*
 * Turns an integration error's kind and text into its code, remedy and message, and turns a spent
 * budget into such an error. A budget stop has no kind of its own: it is a NotImplemented error
 * whose text begins with a marker.
 */
#include "core/integrate/driver/error.hpp"

#include <fmt/format.h>

namespace vantorel {

bool IntegrateError::is_budget_exhaustion() const {
  return kind_ == Kind::NotImplemented && text_.starts_with(errors::kBudgetMarker);
}

// The kind's numeric value goes into the lookup, so reordering the enumerators changes which entry
// is asked for.
const errors::Entry& IntegrateError::entry() const {
  return errors::entry_for_message(kFamily, static_cast<std::size_t>(kind_), text_);
}

std::string_view IntegrateError::code() const { return entry().code; }

std::optional<std::string_view> IntegrateError::remediation() const {
  return entry().remediation_or_none();
}

std::string IntegrateError::message() const {
  switch (kind_) {
    case Kind::NotImplemented:
      // The marker is cut off here: marker + "[c] m" reads "integrate: [c] m".
      if (is_budget_exhaustion())
        return "integrate: " + text_.substr(errors::kBudgetMarker.size());
      return "integrate: not implemented: " + text_;
    case Kind::DivisionByZero: return "integrate: division by zero";
    case Kind::UnsupportedExtension:
      return fmt::format(
          "integrate: algebraic extension of degree {} is not supported (v1.1 supports only "
          "degree-2 / sqrt extensions)",
          degree_);
    case Kind::NonElementary: return "integrate: no elementary antiderivative exists: " + text_;
  }
  return {};
}

namespace engine {

// The marker must stay first, since is_budget_exhaustion tests the prefix.
IntegrateError budget_failure(const BudgetExceeded& stop) {
  return IntegrateError::not_implemented(
      fmt::format("{}[{}] {}", errors::kBudgetMarker, stop.code(), stop.message()));
}

// An empty result means work may go on.
std::optional<IntegrateError> budget_gate() {
  if (auto s = budget::check(); !s) return budget_failure(s.error());
  return std::nullopt;
}

}  // namespace engine
}  // namespace vantorel
