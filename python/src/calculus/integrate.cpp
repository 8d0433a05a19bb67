// integrate: the indefinite integral, with the interpreter lock released
// around the driver so that another thread can request cancellation.
#include <optional>

#include "calculus/calculus.hpp"
#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "core/integrate/integrate.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"

namespace vantorel::py {

PyResult py_integrate(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  auto var = extract_ref<PyExpr>(args, 1);
  if (!var) return fail(std::move(var.error()));
  PyObject* pool_obj = (*expr)->pool.get();
  // Ids of another pool would be read in this one as if they were its own.
  if ((*var)->pool.get() != pool_obj) return fail(pool_mismatch());
  const ExprId e = (*expr)->id, x = (*var)->id;

  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  if (auto ok = check_expr_depth(pool_obj, e); !ok) return fail(std::move(ok.error()));
  std::optional<IntegrateOutcome> outcome;
  {
    ReleaseGil unlocked;
    outcome.emplace(core_integrate(e, x, core(*pool)));
  }
  if (!*outcome) return fail(PyErrValue::from_instance(integration_error_to_pyerr((*outcome).error())));
  PyDerivedResult result = derived_result_from_core(std::move(**outcome), pool_obj);
  result.integration_record = IntegrationRecord{e, x};
  return derived_result_to_py(std::move(result));
}

}  // namespace vantorel::py
