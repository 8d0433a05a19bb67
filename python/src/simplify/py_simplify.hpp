#pragma once
// The Python simplification functions built on the default rule engine.
#include <Python.h>

#include <utility>

#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/simplify/depth_guard.hpp"
#include "core/simplify/rules.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/object.hpp"

namespace vantorel::py {

// simplify(expr) -> DerivedResult: the default rule list, no facts, no
// expansion; the depth guard runs first.
PyArgsFn py_simplify;

// _derived_result_context_simplify(dr) -> DerivedResult: `dr` with its value
// passed once more through the default rules (what `context(simplify=True)`
// applies to results); the log and engine records of `dr` are kept.
PyArgsFn py_derived_result_context_simplify;

// The Expr argument, a shared borrow of its pool and the simplifier's depth
// guard, in that order; then `run` with the pool and the id.
template <class Run>
PyResult guarded_simplify(const Args& args, Run&& run) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  PyObject* pool_obj = (*expr)->pool.get();
  const ExprId id = (*expr)->id;
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  if (auto ok = depth_guard(core(*pool), id); !ok) return fail(depth_error(ok.error()));
  return run(core(*pool), id, pool_obj);
}

// A simplifier's answer as a DerivedResult of the pool `pool_obj`.
inline PyResult to_result(SimplifyResult r, PyObject* pool_obj) {
  return derived_result_to_py(derived_result_from_core(std::move(r).to_derivation(), pool_obj));
}

}  // namespace vantorel::py
