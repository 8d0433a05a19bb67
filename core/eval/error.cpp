#include "core/eval/error.hpp"

#include <fmt/format.h>

namespace vantorel::eval {

std::string EvalError::code() const {
  if (const auto* u = std::get_if<fail::Unsupported>(&v_)) {
    if (u->tag == "branch_cut") return "E-EVAL-011";
    if (u->tag == "exact_pow_overflow" || u->tag == "unrepresentable_exponent") return "E-EVAL-012";
  }
  return fmt::format("E-EVAL-{:03}", v_.index() + 1);
}

}  // namespace vantorel::eval
