#pragma once
// The Assumptions class: an explicit assumption context bound to one pool.
// Python code refines it with predicates, asks it whether an expression is
// known to be positive, and simplifies under it; `push_assumptions` makes
// one the innermost ambient scope of the calling thread.
#include <Python.h>

#include "core/simplify/assumptions.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyConstructFn py_assumptions_new;
PyArgsFn py_assumptions_refine, py_assumptions_simplify, py_assumptions_is_positive;
PyUnaryFn py_assumptions_predicates;

struct PyAssumptions {
  // The predicates in the order refined, and the facts derived from them.
  assumptions::AssumptionContext context;
  Ref pool;  // the ExprPool object of every id above

  static constexpr ConstructImpl kConstruct = &py_assumptions_new;
  static constexpr MethodRow kMethods[] = {
      {"refine", "(predicate)", &py_assumptions_refine,
       "Adds `predicate` (an Expr of this context's pool) and the facts it implies; raises "
       "AssumptionError when it is proved to contradict the context, which then stays as it "
       "was."},
      {"simplify", "(expr)", &py_assumptions_simplify,
       "Simplifies `expr` under this context's facts and returns a DerivedResult; identities "
       "such as log(a·b) = log a + log b apply where the facts justify them."},
      {"is_positive", "(expr)", &py_assumptions_is_positive,
       "True when a fact of this context says exactly this expression is positive, or it is a "
       "symbol of domain Positive."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"predicates", &py_assumptions_predicates,
       "The predicates refined into this context, as a new list of Expr, in order."},
  };
};

// The context functions' halves that touch the core ambient stack.
// Pushes the core frame of `obj`'s predicates, then keeps `obj` on this
// thread's scope list.
PyResult push_assumption_scope(PyObject* obj, const Args& args, std::size_t i);
// RuntimeError when no scope is open; else pops the core frame and then
// releases the scope's object.
PyResult pop_assumption_scope();

}  // namespace vantorel::py
