#pragma once
// Cancellation: an expression built from sums, products and integer powers
// brought over one denominator with the polynomial gcd divided out.
//
// Every sub-expression that is not a polynomial in the caller's variables
// (a symbol outside the list, a function call, a power with a non-integer
// exponent, a piecewise, ...) is an opaque generator: it is appended to an
// extended variable list (each once, by id, in order of first appearance)
// and comes back as itself, since a slot of the list is the generator's own
// id. Structurally different generators stay different: sin(x) and
// sin(2·x/2) are two generators.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>

#include "core/ball/arb_ball.hpp"
#include "core/common/hook.hpp"
#include "core/poly/errors.hpp"
#include "core/poly/rational_function.hpp"

namespace vantorel {

class ExprPool;

namespace cancel {

// A ball holding the value of an expression at one sample point, `point`
// giving a rational value to each of its symbols other than pi, at the
// given precision; none when it cannot be enclosed there (an unbound symbol,
// a domain violation). It serves two judgements: a constant once reduced
// (cos(x − x) − 1) has that value at any point, and a function argument
// that excludes a singular point at one point is not identically that point
// (log(sin(x)² + cos(x)² − 1) is). The ball evaluator sits above this module
// and installs itself at start-up; until then nothing is enclosed, and a
// function that may sit at one of its singular points everywhere is kept
// whole, as one that may have no value.
using SamplePoint = std::span<const std::pair<ExprId, BigRat>>;
using PointBallFn = std::optional<ArbBall> (*)(ExprId expr, SamplePoint point, std::uint32_t prec,
                                               const ExprPool& pool);
extern Hook<PointBallFn> point_ball_hook;

// Appends the generators of `expr` to `extended` (which starts as a copy of
// the caller's list `vars`).
void collect_generators(ExprId expr, const IdList& vars, const ExprPool& pool, IdList& extended);

// The reduced rational function of `expr` over the extended list, with that
// list. An expression with a generator that has no value (log(0), sin(1/0),
// ∞) is itself the one generator beyond `vars`: it has no value to reduce.
// So is one whose reduction would drop a generator that may have no value
// anywhere (log(sin²x + cos²x − 1)/log(sin²x + cos²x − 1)) or cancel a
// denominator that may be zero everywhere (x·S/S for S = sin²x + cos²x − 1,
// L/L for L = log(sin²x + cos²x)): such a generator or denominator counts
// as ordinary only once shown otherwise, exactly for functions of
// rational functions of symbols, else by balls at sample points (see
// point_ball_hook), the answers kept per thread and pool. The reduction
// then holds where the expression has a value, an open set. Errors:
// NonIntegerCoefficient for a Float outside a generator,
// NonConstantExponent for an integer exponent beyond 64 bits,
// ZeroDenominator for a division by zero, ExponentOverflow for a power too
// large to form. An expression deeper than the pool's depth limit stops the
// call (panic); bindings check the depth first.
std::expected<std::pair<RationalFunction, IdList>, PolyConversionError> to_rational_function(
    ExprId expr, const IdList& vars, const ExprPool& pool);
// The conversion over an already extended list.
RationalFunction::Result to_rational_function_rec(ExprId expr, const IdList& extended, const ExprPool& pool);

// (numerator, denominator) as expressions; the Integer 0 for a zero
// numerator, the Integer 1 for a denominator equal to 1.
std::expected<std::pair<ExprId, ExprId>, PolyConversionError> numer_denom(ExprId expr, const IdList& vars,
                                                                          ExprPool& pool);

// n·d^(-1) in the pool's canonical product form; n alone over 1; the
// Integer 0 for a zero numerator whatever the denominator. An expression
// with a generator that has no value (log(0), sin(1/0), ∞), or that
// to_rational_function keeps whole for what its reduction would drop or
// cancel, comes back as it stands: it has no value to reduce.
std::expected<ExprId, PolyConversionError> cancel(ExprId expr, const IdList& vars, ExprPool& pool);
// The same as cancel: the gcd is always divided out.
std::expected<ExprId, PolyConversionError> together(ExprId expr, const IdList& vars, ExprPool& pool);

}  // namespace cancel

using cancel::numer_denom;

}  // namespace vantorel
