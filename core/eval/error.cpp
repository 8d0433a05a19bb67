/*
 * Supplies EvalError's out-of-line members and derives its code from the held alternative's index,
 * plus the tag when that is Unsupported.
 */
#include "core/eval/error.hpp"

#include "core/common/error_catalogue.hpp"

namespace vantorel::eval {

VANTOREL_ERROR_DEFAULT_MEMBERS(EvalError);

std::string EvalError::code() const {
  const auto* u = std::get_if<fail::Unsupported>(&v_);
  return std::string(errors::eval_code(index(), u ? std::string_view(u->tag) : std::string_view()));
}

}  // namespace vantorel::eval
