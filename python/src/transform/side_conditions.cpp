// The shared start of the transform functions and their side-condition
// hand-over.
#include <string>
#include <vector>

#include "calculus/calculus.hpp"
#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "convert/convert.hpp"
#include "core/transform/transform.hpp"
#include "frame/object.hpp"
#include "frame/thread_state.hpp"
#include "transform/transform.hpp"

namespace vantorel::py {

PyExpected<TransformCall> bind_transform(const Args& args) {
  auto call = bind_expr_var(args, 0, 1);
  if (!call) return fail(std::move(call.error()));
  auto to = extract_ref<PyExpr>(args, 2);
  if (!to) return fail(std::move(to.error()));
  if ((*to)->pool.get() != call->pool_obj) return fail(pool_mismatch());
  return TransformCall{call->pool_obj, call->expr, call->var, (*to)->id, std::move(call->pool)};
}

void publish_transform_side_conditions(const ExprPool& pool) {
  std::vector<std::string> texts;
  ExprPool::TreeSizeMemo sizes;
  for (const SideCondition& c : transform::take_side_conditions())
    texts.push_back(render_side_condition(pool, c, &sizes));
  store_side_conditions(SideConditions::Transform, std::move(texts));
}

}  // namespace vantorel::py
