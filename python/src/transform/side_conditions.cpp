// The shared start of the transform functions and their side-condition
// hand-over.
#include <string>
#include <vector>

#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/common/panic.hpp"
#include "core/runtime/stack.hpp"
#include "core/transform/transform.hpp"
#include "errors/exceptions.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "frame/thread_state.hpp"
#include "transform/py_transform.hpp"

namespace vantorel::py {

namespace {

PyErrValue too_deep(std::uint32_t depth, std::uint32_t limit) {
  return PyErrValue::from_instance(depth_limit_to_pyerr(depth, limit));
}

}  // namespace

PyExpected<TransformCall> bind_transform(const Args& args) {
  PyObject* pool_obj = nullptr;
  auto ids = expr_args_of_one_pool(args, 3, pool_obj);
  if (!ids) return fail(std::move(ids.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return TransformCall{pool_obj, (*ids)[0], (*ids)[1], (*ids)[2], std::move(*pool)};
}

PyExpected<void> run_transform_engine(const TransformCall& call, const std::function<void()>& engine) {
  const std::uint32_t depth = core(call.pool).depth(call.expr);
  if (depth > kSegmentDepthLimit) return fail(too_deep(depth, kSegmentDepthLimit));
  // The engine runs without the interpreter lock, so that a cancellation
  // requested from another thread reaches it; the refusal of input too deep
  // is made once the lock is back.
  bool refused = false;
  {
    ReleaseGil unlocked;
    if (depth <= DepthLimitError::kLimit) {
      engine();
    } else {
      // The segment is another thread: hand it this thread's side conditions
      // and take them back, leaving the reused segment thread as it was (the
      // budget and a parked stop travel with every segment).
      std::vector<SideCondition> slot = transform::take_side_conditions();
      try {
        runtime::run_on_segment([&] {
          transform::set_side_conditions(std::move(slot));
          try {
            engine();
          } catch (...) {
            transform::take_side_conditions();
            throw;
          }
          slot = transform::take_side_conditions();
        });
      } catch (const Panic& p) {
        if (!is_depth_refusal(p.message())) throw;
        refused = true;
      }
      transform::set_side_conditions(std::move(slot));
    }
  }
  if (refused) return fail(too_deep(depth, DepthLimitError::kLimit));
  return {};
}

void publish_transform_side_conditions(const ExprPool& pool) {
  std::vector<std::string> texts;
  ExprPool::TreeSizeMemo sizes;
  for (const SideCondition& c : transform::take_side_conditions())
    texts.push_back(render_side_condition(pool, c, &sizes));
  store_side_conditions(SideConditions::Transform, std::move(texts));
}

}  // namespace vantorel::py
