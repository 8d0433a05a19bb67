#pragma once
// What the checked series routines share (not part of the module's offer):
// the stop test, the ladder of precisions and the checked product.
#include <vector>

#include "core/calculus/series/newton_series.hpp"
#include "core/flint/qpoly_mullow.hpp"

namespace vantorel::series::newton {

// Whether a budget or a cancellation lets the work go on (always, without a
// work ceiling: like every coefficient loop, these stop only under one).
bool may_go_on();

// The precisions of an iteration to n, lowest first: ⌈n/2^k⌉ from the first
// one below `direct_below` (computed by one direct call) up to n.
std::vector<slong> precisions(slong n, slong direct_below);

// Below the order, or where order × (bits of the largest coefficient and of
// the denominator) is small: one direct call is quick.
bool small_bits(const FmpqPoly& a, slong n, DirectCall direct);

// Length at most `short_length` (FLINT's recurrences for short arguments,
// linear in the order per coefficient) and small_bits.
bool short_argument(const FmpqPoly& a, slong n, DirectCall direct);

// a mod x^m.
void truncated(FmpqPoly& out, const FmpqPoly& a, slong m);

// out = a·b mod x^n, in pieces past the direct size.
bool mullow(FmpqPoly& out, const FmpqPoly& a, const FmpqPoly& b, slong n, DirectCall direct);

// exp(f) and, when h is given, exp(−f) = 1/exp(f) mod x^n, by the Newton
// iteration that carries the inverse along (f(0) = 0).
bool exp_and_inverse(FmpqPoly& g, FmpqPoly* h, const FmpqPoly& f, slong n, DirectCall direct);

}  // namespace vantorel::series::newton
