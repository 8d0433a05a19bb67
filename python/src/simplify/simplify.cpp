#include "simplify/py_simplify.hpp"

#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "core/simplify/depth_guard.hpp"
#include "core/simplify/rules.hpp"
#include "errors/exceptions.hpp"
#include "frame/object.hpp"

namespace vantorel::py {

PyResult py_simplify(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  PyObject* pool_obj = (*expr)->pool.get();
  const ExprId id = (*expr)->id;
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  if (auto ok = depth_guard(core(*pool), id); !ok) {
    return fail(PyErrValue::from_instance(depth_limit_to_pyerr(ok.error().depth, ok.error().limit)));
  }
  // Simplification never fails: a budget stop or a cancellation returns the
  // expression reached so far.
  SimplifyResult r = rules::simplify(id, core(*pool));
  return derived_result_to_py(derived_result_from_core(std::move(r).to_derivation(), pool_obj));
}

PyResult py_derived_result_context_simplify(PyObject*, const Args& args) {
  auto dr = extract_ref<PyDerivedResult>(args, 0);
  if (!dr) return fail(std::move(dr.error()));
  auto out = context_resimplified(**dr);
  if (!out) return fail(std::move(out.error()));
  return create_object(std::move(*out));  // already simplified: not again
}

}  // namespace vantorel::py
