#pragma once
// Ball bindings and ball evaluation for `evaluate` (mode "interval") and
// `interval_eval`.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/kernel/expr.hpp"
#include "frame/error.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::py {

using BallBindings = std::vector<std::pair<ExprId, ArbBall>>;

// How a value that is not an ArbBall is refused: `evaluate` says "interval
// bindings must be ArbBall values", `interval_eval` raises the class check.
enum class BallValueCheck { Message, TypeCheck };

// Copies of the bound balls in dictionary order (a later key wins when the
// evaluator binds them).
PyExpected<BallBindings> read_ball_bindings(PyObject* pool_obj, PyObject* dict, BallValueCheck check);

// The enclosure of the expression at `prec` bits with the balls bound, or
// none when the ball evaluator cannot give one.
std::optional<ArbBall> eval_ball(ExprId expr, const ExprPool& pool, std::uint32_t prec,
                                 BallBindings balls);

}  // namespace vantorel::py
