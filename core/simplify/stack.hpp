#pragma once
// The rule engine's node step through the stack guard (core/runtime/stack.hpp).
#include "core/kernel/expr.hpp"

namespace vantorel::rules {

struct RunContext;

// One engine node step, on this thread when the limits allow, else on a new
// segment (the expansion notes recorded there travel back with its steps).
ExprId simplify_node_guarded(RunContext& ctx, ExprId id);

}  // namespace vantorel::rules
