#pragma once
// Exact values and poles of function heads at special arguments, and the
// test for an expression that holds an undefined part. Every engine that
// substitutes a point (limits, series, definite integration) asks these
// before taking a substituted expression for a value.
#include <optional>
#include <string_view>

#include "core/ball/arb_ball.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::rules {

// q with e = q·π (π alone, 0, or a product of an exact number and π).
std::optional<BigRat> rational_multiple_of_pi(ExprId e, const ExprPool& pool);

// sin, cos or tan at q·π for q with denominator 1, 2, 3, 4 or 6: the exact
// value (square roots as powers 1/2). Nothing elsewhere and at a pole of tan.
std::optional<ExprId> trig_at_rational_pi(std::string_view name, ExprId arg, ExprPool& pool);

// The head has a pole or a logarithmic singularity at this exact argument:
// log at 0, tan at odd multiples of π/2, Γ, digamma and trigamma at the
// non-positive integers, Ei, Ci, Chi at 0 and li at 1.
bool is_head_singular_at(std::string_view name, ExprId arg, const ExprPool& pool);
// The same for an argument known by its value: q, or q·π with `times_pi`.
bool is_head_singular_at_value(std::string_view name, const BigRat& q, bool times_pi);
// The same for an argument known by a ball: whether some singular point of
// the head may lie in it (true when the ball does not exclude them all).
bool may_be_head_singular_in(std::string_view name, const ArbBall& b);

// Some part of e has no value: 0 to a non-positive power, a head at one of
// its singular arguments, a function of ∞, ∞ − ∞, a NaN Float.
bool has_undefined_part(ExprId e, const ExprPool& pool);

// Some factor of a product that also holds a zero has no value, or is one
// that a zero does not annul (0^(−1), ∞, a NaN Float, log 0, sin(1/0),
// tan(π/2)): such a product has no value and is never folded to 0. Numbers
// and finite symbols are answered without a walk; one memo serves all the
// factors, so parts they share are judged once.
bool zero_product_has_no_value(const IdList& factors, const ExprPool& pool);

// Some head of e depending on var is singular at its argument's value at
// var = point (tan(x)·(x − π/2) at π/2): the product with a vanishing factor
// folds to 0 when substituted, so the heads are judged one by one.
// With `poles_only`, the logarithmic singularities (log, Ei, Ci, Chi at 0,
// li at 1) do not count: a power that vanishes outweighs them.
bool has_singular_head_at(ExprId e, ExprId var, ExprId point, ExprPool& pool, bool poles_only = false);

// While one lives on this thread, has_singular_head_at keeps its answers for
// the parts of an expression (and its substitutions and simplifier passes)
// from one call to the next: an engine that asks about every nested part of
// one expression (a limit taking the limits of its subexpressions) walks
// each shared part once in all. The answers hold for one pool under the
// ambient assumptions in force when the scope opened; a call on another
// pool or under other assumptions runs afresh, and an answer that a stopped
// simplification decided is never kept. Scopes nest: the outermost keeps.
// simplify_value_shared lets the engine's own simplifications share the
// scope's simplifier passes too.
class SingularHeadScope {
 public:
  explicit SingularHeadScope(const ExprPool& pool);
  ~SingularHeadScope();
  SingularHeadScope(const SingularHeadScope&) = delete;
  SingularHeadScope& operator=(const SingularHeadScope&) = delete;

  struct Cache;

 private:
  Cache* owned_ = nullptr;
};

// The value of simplify(e), sharing one-pass results with the other runs
// inside the open SingularHeadScope (a plain run when there is none for this
// pool and these assumptions).
ExprId simplify_value_shared(ExprId e, ExprPool& pool);

}  // namespace vantorel::rules
