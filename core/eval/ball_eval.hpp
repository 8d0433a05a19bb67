#pragma once
// Ball evaluation: an expression to a ball that contains its exact real
// value for every value of its free symbols in the balls bound to them, and
// conditions decided in three-valued logic (true, false, or undecided when
// the balls overlap).
//
// Literals become balls that contain them exactly: a number that the working
// precision cannot hold gets the rounding error as its radius, so that two
// different large integers are never decided equal. Within one outermost
// evaluation each distinct node is evaluated once (a memo by id), so shared
// sub-expressions cost their node count; evaluation creates no nodes.
// Callers run the pool's depth guard.
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "core/ball/arb_ball.hpp"
#include "core/kernel/decision.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;

struct BallEnv {
  // The ball of each bound symbol, keyed by the symbol's node id: a symbol of
  // the same name with another domain is another node and is not bound.
  std::unordered_map<ExprId, ArbBall> bindings;
  // Precision in bits of the balls made from literals. Bound balls keep their
  // own precision, so a finer binding raises everything computed from it.
  std::uint32_t prec = 128;

  explicit BallEnv(std::uint32_t precision) : prec(precision) {}
  // Binds the symbol, replacing an earlier ball for the same id.
  void bind(ExprId symbol, ArbBall ball);
  // ball::eval_node of the expression.
  std::optional<ArbBall> eval(ExprId id, const ExprPool& pool) const;
};

namespace ball {

// A condition's truth is the shared three-valued decision; kUndecided is
// its Unknown (the balls overlap).
using Truth = eval_const::Decision;
inline constexpr Truth kFalse = Truth::False;
inline constexpr Truth kTrue = Truth::True;
inline constexpr Truth kUndecided = Truth::Unknown;

// The ball of an expression, or none: an unbound symbol other than pi, a
// function without arguments or without a ball value, a domain violation, an
// integer exponent beyond 64 bits, an undecided condition, the kinds Forall,
// Exists and BigO, and a RootSum that complex_ball.hpp cannot value. A
// precision of 0 panics.
std::optional<ArbBall> eval_node(const BallEnv& env, ExprId id, const ExprPool& pool);
// Whether the cancellation flag is set or the wall budget has run out, the
// stop then parked for the caller (budget::store_trip), as the evaluation
// walk does between nodes; no step is charged. For loops of the evaluation
// whose pieces are long (one value of a root sum's body per root).
bool stop_parked();
// The truth of a Predicate node; any other node is undecided.
Truth eval_predicate(const BallEnv& env, ExprId id, const ExprPool& pool);

// Balls that contain the literal exactly: the midpoint rounded to nearest at
// prec, the radius the rounding error rounded upward (0 when representable).
ArbBall integer_ball(const BigInt& n, std::uint32_t prec);
ArbBall float_ball(const BigFloat& f, std::uint32_t prec);

}  // namespace ball
}  // namespace vantorel
