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
  auto call = bind_expr_var(args);
  if (!call) return fail(std::move(call.error()));
  std::optional<IntegrateOutcome> outcome;
  {
    ReleaseGil unlocked;
    outcome.emplace(core_integrate(call->expr, call->var, core(call->pool)));
  }
  if (!*outcome) return fail(PyErrValue::from_instance(integration_error_to_pyerr(outcome->error())));
  PyDerivedResult result = derived_result_from_core(std::move(**outcome), call->pool_obj);
  result.integration_record = IntegrationRecord{call->expr, call->var};
  return derived_result_to_py(std::move(result));
}

}  // namespace vantorel::py
