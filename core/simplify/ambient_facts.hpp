#pragma once
// The ambient assumption frames read as a whole: for a check that must test
// sample values against every fact in force (assumptions.hpp answers sign
// and binding queries only).
#include "core/kernel/expr.hpp"

namespace vantorel {
class ExprPool;
namespace assumptions {
// Every predicate of this thread's frames of `pool`, oldest frame first.
IdList ambient_predicates(const ExprPool& pool);
}  // namespace assumptions
}  // namespace vantorel
