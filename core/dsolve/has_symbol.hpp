#pragma once
// Small expression queries of the differential-equations code that lower
// modules share (the matrix exponential's gap decisions among them).
#include "core/kernel/expr.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::dsolve {

// Whether a Symbol node occurs in e, looking through Add and Mul children,
// the base and exponent of a Pow and the arguments of a Func only; every
// other node kind counts as free of symbols.
bool has_symbol(const ExprPool& pool, ExprId e);

}  // namespace vantorel::dsolve
