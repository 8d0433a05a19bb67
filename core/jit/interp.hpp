#pragma once
// The memoised double-precision interpreter.
//
// It gives the double value of an expression under a map of symbol values,
// and is the numeric probe of the whole system. It never fails loudly:
// whatever it cannot evaluate (an unbound symbol other than "pi", a function
// without a double value, an undecidable condition, a quantifier) gives no
// value, and the caller decides. Infinities and NaN are values, not failures.
//
// Two variants share one set of rules: the pool variant reads nodes from an
// ExprPool; the table variant reads them from a NodeTable, the private copy
// of one expression's nodes that an interpreted compiled function carries.
//
// The memo is consulted before the bindings, so a memo is valid only for the
// one set of bindings under which it was filled. Threads may evaluate in one
// pool at once, each with its own memo. The recursion follows the nesting
// depth: callers run the pool's depth guard first.
#include <optional>
#include <unordered_map>

#include "core/kernel/eval_const.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::jit {

using Bindings = std::unordered_map<ExprId, double>;
using Memo = std::unordered_map<ExprId, double>;
using NodeTable = std::unordered_map<ExprId, ExprData>;
using eval_const::Decision;

// ---- pool variant ------------------------------------------------------------------
// eval_f64_node with a fresh memo.
std::optional<double> eval_f64(ExprId id, const Bindings& bindings, const ExprPool& pool);
std::optional<double> eval_f64_node(ExprId id, const Bindings& bindings, const ExprPool& pool,
                                    Memo& memo);
// The decision of a condition: literal relations are decided exactly first,
// then relations between evaluated doubles (IEEE: with a NaN only Ne holds).
Decision eval_predicate_f64(ExprId id, const Bindings& bindings, const ExprPool& pool, Memo& memo);

// ---- table variant -----------------------------------------------------------------
// Only Symbol, Integer, Rational, Float, Add, Mul, Pow, Func and Piecewise
// have values here; an id missing from the table gives nothing.
std::optional<double> eval_f64_plain(ExprId id, const Bindings& bindings, const NodeTable& table,
                                     Memo& memo);
Decision eval_predicate_plain(ExprId id, const NodeTable& table, const Bindings& bindings,
                              Memo& memo);
// The evaluator of comparison arguments: eval_f64_plain without the
// Piecewise rule (a Piecewise gives nothing).
std::optional<double> eval_f64_plain_arg(ExprId id, const NodeTable& table,
                                         const Bindings& bindings, Memo& memo);
const ExprData* find_node(const NodeTable& table, ExprId id);

}  // namespace vantorel::jit
