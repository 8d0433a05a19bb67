#include "eval/ball_route.hpp"

#include "eval/arb_ball.hpp"
#include "eval/bindings.hpp"
#include "frame/object.hpp"

namespace vantorel::py {

PyExpected<BallBindings> read_ball_bindings(PyObject* pool_obj, PyObject* dict, BallValueCheck check) {
  BallBindings out;
  auto read = for_each_binding(dict, [&](PyObject* key, PyObject* value) -> PyExpected<bool> {
    auto id = binding_key(pool_obj, key);
    if (!id) return fail(std::move(id.error()));
    if (!is_instance_of(value, arb_ball_type())) {
      if (check == BallValueCheck::Message) return fail(type_error("interval bindings must be ArbBall values"));
      return fail(conversion_error(value, "ArbBall"));
    }
    auto b = extract_ref<PyArbBall>(value);
    if (!b) return fail(std::move(b.error()));
    out.emplace_back(*id, (*b)->ball);
    return true;
  });
  if (!read) return fail(std::move(read.error()));
  return out;
}

PyExpected<std::optional<ArbBall>> eval_ball(ExprId, const ExprPool&, std::uint32_t,
                                             const BallBindings&) {
  // The ball evaluator of whole expressions has not landed yet.
  return fail(not_implemented("ball evaluation of expressions"));
}

}  // namespace vantorel::py
