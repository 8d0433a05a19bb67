#pragma once
// The shape every verified probability binding shares: the receiver's law
// with its pool borrowed, the engine run without the interpreter lock, the
// engine's side conditions published for prob_side_conditions() whatever
// the outcome, and the answer or the error raised.
#include <Python.h>

#include <variant>

#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "core/kernel/derivation.hpp"
#include "core/prob/mod.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "prob/py_prob.hpp"

namespace vantorel::py {

// Takes the engine's side conditions of this thread and keeps them, rendered,
// for prob_side_conditions().
void publish_prob_side_conditions(const ExprPool& pool);

// The value of an engine answer as an Expr of `pool_obj`, a budget stop as
// BudgetExceededError, a refusal as ProbabilityError.
PyResult prob_result_to_py(PyObject* pool_obj, const ProbResult<Derivation>& r);

// Self, its pool borrowed for the call, then `op(law, pool object, pool)`.
template <class Op>
PyResult with_self(PyObject* self, Op op) {
  auto d = extract_ref<PyDistribution>(self);
  if (!d) return fail(std::move(d.error()));
  PyObject* pool_obj = (*d)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return op((*d)->law, pool_obj, core(*pool));
}

// A verified operation of the receiver's law, run without the interpreter
// lock, its side conditions published on success and on refusal alike.
template <class Run>
PyResult verified(PyObject* self, Run run) {
  return with_self(self, [&](const Distribution& law, PyObject* pool_obj, ExprPool& pool) -> PyResult {
    ProbResult<Derivation> r = run_released([&] { return run(law, pool); });
    publish_prob_side_conditions(pool);
    return prob_result_to_py(pool_obj, r);
  });
}

}  // namespace vantorel::py
