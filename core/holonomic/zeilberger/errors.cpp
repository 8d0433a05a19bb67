/*
 * Builds a HolonomicError from a run-time kind, with one switch case per row of
 * errors_holonomic.def, and reads the detail of whichever alternative is held.
 */
#include "core/holonomic/zeilberger/errors.hpp"

namespace vantorel {

HolonomicError::HolonomicError(Kind kind, std::string detail) : HolonomicError(NotProperHypergeometric{}) {
  switch (kind) {
#define VANTOREL_ERROR(kind_, code, message, remediation) \
  case Kind::kind_: v_ = kind_{std::move(detail)}; break;
#include "core/common/errors_holonomic.def"
  }
}

const std::string& HolonomicError::detail() const {
  return std::visit([](const auto& alt) -> const std::string& { return alt.detail; }, v_);
}


}  // namespace vantorel
