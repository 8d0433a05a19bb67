#include "core/eval/error.hpp"

#include "core/common/error_catalogue.hpp"

namespace vantorel::eval {

EvalError::EvalError(const EvalError&) = default;
EvalError::EvalError(EvalError&&) noexcept = default;
EvalError& EvalError::operator=(const EvalError&) = default;
EvalError& EvalError::operator=(EvalError&&) noexcept = default;
EvalError::~EvalError() = default;

std::string EvalError::code() const {
  const auto* u = std::get_if<fail::Unsupported>(&v_);
  return std::string(errors::eval_code(index(), u ? std::string_view(u->tag) : std::string_view()));
}

}  // namespace vantorel::eval
