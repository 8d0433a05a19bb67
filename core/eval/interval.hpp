#pragma once
// Interval evaluation: the ball evaluator's enclosure as an evaluation result.
#include <expected>

#include "core/eval/ball_eval.hpp"
#include "core/eval/error.hpp"

namespace vantorel::eval {

// The ball of the expression under the environment's bindings;
// BallEvaluationFailed when the ball evaluator has none (an unbound symbol,
// an unsupported node, a domain violation, an undecided condition).
std::expected<ArbBall, EvalError> eval_interval(ExprId id, const ExprPool& pool, const BallEnv& env);

}  // namespace vantorel::eval
