#pragma once
// Whether an expression holds a symbol at all: a cheap structural query that
// engines at any layer ask (the matrix exponential's gap decisions among them).
#include "core/kernel/expr.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::kernel {

// Whether a Symbol node occurs in e, looking through Add and Mul children,
// the base and exponent of a Pow and the arguments of a Func only; every
// other node kind counts as free of symbols.
bool has_symbol(const ExprPool& pool, ExprId e);

}  // namespace vantorel::kernel
