/*
 * Runs the ball evaluator and turns an empty result into BallEvaluationFailed, so callers get a
 * typed error.
 */
#include "core/eval/interval.hpp"

namespace vantorel::eval {

std::expected<ArbBall, EvalError> eval_interval(ExprId id, const ExprPool& pool, const BallEnv& env) {
  std::optional<ArbBall> b = ball::eval_node(env, id, pool);
  if (!b) return std::unexpected(fail::BallEvaluationFailed{});
  return std::move(*b);
}

}  // namespace vantorel::eval
