// integrate: the indefinite integral, with the interpreter lock released
// around the driver so that another thread can request cancellation.
// integrate_definite: the definite integral, likewise without the lock.
#include <algorithm>
#include <optional>
#include <string>

#include "calculus/calculus.hpp"
#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/integrate/driver/definite.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/startup/startup.hpp"
#include "core/common/panic.hpp"
#include "core/runtime/stack.hpp"
#include "errors/exceptions.hpp"
#include "frame/object.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"

namespace vantorel::py {
namespace {

// Input deeper than the pool's limit still reaches the definite integrator,
// on a large-stack segment; beyond this depth a segment's stack may not hold
// the recursion of the engines it reaches, so the input is refused.
constexpr std::uint32_t kSegmentDepthLimit = 4 * DepthLimitError::kLimit;

PyResult integration_error(const IntegrateError& e) {
  return fail(PyErrValue::from_instance(integration_error_to_pyerr(e)));
}

}  // namespace

PyResult py_integrate(PyObject*, const Args& args) {
  auto call = bind_expr_var(args);
  if (!call) return fail(std::move(call.error()));
  std::optional<IntegrateOutcome> outcome;
  {
    ReleaseGil unlocked;
    outcome.emplace(core_integrate(call->expr, call->var, core(call->pool), startup::integrator()));
  }
  if (!*outcome) return integration_error(outcome->error());
  PyDerivedResult result = derived_result_from_core(std::move(**outcome), call->pool_obj);
  result.integration_record = IntegrationRecord{call->expr, call->var};
  return derived_result_to_py(std::move(result));
}

}  // namespace vantorel::py

namespace vantorel::py {

PyResult py_integrate_definite(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto args_ids = expr_args_of_one_pool(args, 2, pool_obj);
  if (!args_ids) return fail(std::move(args_ids.error()));
  IdList ids = *args_ids;
  // Bounds are coerced as every other function's points are: a Python int
  // or a number is a bound too.
  for (std::size_t i : {2u, 3u}) {
    auto bound = coerce_to_expr(pool_obj, args[i]);
    if (!bound) return fail(args.argument_error(i, std::move(bound.error())));
    ids.push_back(*bound);
  }
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& target = core(*pool);
  std::uint32_t depth = 0;
  for (ExprId id : ids) depth = std::max(depth, target.depth(id));
  if (depth > kSegmentDepthLimit)
    return fail(PyErrValue::from_instance(depth_limit_to_pyerr(depth, kSegmentDepthLimit)));
  auto run = [&] {
    return engine::integrate_definite(ids[0], ids[1], ids[2], ids[3], target, startup::integrator());
  };
  std::optional<IntegrateOutcome> outcome;
  bool refused = false;
  {
    ReleaseGil unlocked;
    if (depth <= DepthLimitError::kLimit) {
      outcome.emplace(run());
    } else {
      // An engine that meets a node deeper than it may recurse over stops with
      // the depth guard's refusal: that input is refused as too deep.
      try {
        runtime::run_on_segment([&] { outcome.emplace(run()); });
      } catch (const Panic& p) {
        if (!is_depth_refusal(p.message())) throw;
        refused = true;
      }
    }
  }
  if (refused) return fail(PyErrValue::from_instance(depth_limit_to_pyerr(depth, DepthLimitError::kLimit)));
  if (!*outcome) return integration_error(outcome->error());
  PyDerivedResult result = derived_result_from_core(std::move(**outcome), pool_obj);
  result.definite_integration_record = DefiniteIntegrationRecord{ids[0], ids[1], ids[2], ids[3]};
  return derived_result_to_py(std::move(result));
}

}  // namespace vantorel::py
