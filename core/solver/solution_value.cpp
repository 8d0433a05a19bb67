#include "core/solver/solution_value.hpp"

#include <cmath>

#include "core/eval/eval.hpp"
#include "core/jit/interp.hpp"

namespace vantorel::solver {

std::expected<double, EvalError> solution_f64(ExprId value, const ExprPool& pool) {
  const std::optional<double> v = jit::eval_f64(value, {}, pool);
  if (v && std::isfinite(*v)) return *v;
  if (v) return std::unexpected(EvalError(eval::fail::NonFinite{}));
  auto typed = eval::eval_f64_checked(value, pool, {});
  if (!typed) return std::unexpected(std::move(typed.error()));
  return std::unexpected(EvalError(eval::fail::Unsupported{"unknown"}));
}

}  // namespace vantorel::solver
