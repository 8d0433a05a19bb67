/*
 * Copies the balls out of a bindings dictionary and evaluates an expression with them. The two
 * steps are separate so that reading needs Python objects and evaluating needs only core values.
 */
#include "eval/ball_route.hpp"

#include "core/eval/interval.hpp"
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
    // A copy, so the later move into the environment cannot empty the caller's ArbBall.
    out.emplace_back(*id, (*b)->ball);
    return true;
  });
  if (!read) return fail(std::move(read.error()));
  return out;
}

std::optional<ArbBall> eval_ball(ExprId expr, const ExprPool& pool, std::uint32_t prec,
                                 BallBindings balls) {
  BallEnv env(prec);
  for (auto& [id, ball] : balls) env.bind(id, std::move(ball));
  auto r = eval::eval_interval(expr, pool, env);
  // The evaluator's reason is dropped here; each caller reports the empty result in its own way.
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace vantorel::py
