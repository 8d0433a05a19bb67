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
  // Simplification never fails: a budget stop or a cancellation returns the
  // expression reached so far.
  return guarded_simplify(args, [](ExprPool& pool, ExprId id, PyObject* pool_obj) {
    return to_result(rules::simplify(id, pool), pool_obj);
  });
}

PyResult py_derived_result_context_simplify(PyObject*, const Args& args) {
  auto dr = extract_ref<PyDerivedResult>(args, 0);
  if (!dr) return fail(std::move(dr.error()));
  auto out = context_resimplified(**dr);
  if (!out) return fail(std::move(out.error()));
  return create_object(std::move(*out));  // already simplified: not again
}

}  // namespace vantorel::py
