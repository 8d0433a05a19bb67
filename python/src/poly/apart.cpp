// apart: partial fractions with respect to one variable, over Q or over
// Q(params). The hypotheses of the call are stored for
// apart_side_conditions() whatever the outcome.
#include <string>
#include <vector>

#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "core/poly/partial_fractions.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/thread_state.hpp"
#include "poly/roots.hpp"

namespace vantorel::py {

PyResult py_apart(PyObject*, const Args& args) {
  auto call = bind_expr_var(args);
  if (!call) return fail(std::move(call.error()));
  ExprPool& pool = core(call->pool);
  // Without the interpreter lock: a cancellation from another thread reaches it.
  auto r = run_released([&] { return partial_fractions::apart(pool, call->expr, call->var); });
  std::vector<std::string> texts;
  for (const SideCondition& c : partial_fractions::take_side_conditions())
    texts.push_back(render_side_condition(pool, c));
  store_side_conditions(SideConditions::Apart, std::move(texts));
  if (!r) {
    // A factorisation stopped by the budget is the stop, not a failure to factor.
    if (PyObject* stop = budget_stop_behind_failure()) return fail(PyErrValue::from_instance(stop));
    return fail(value_error(r.error().message()));
  }
  return expr_to_py(call->pool_obj, *r);
}

}  // namespace vantorel::py
