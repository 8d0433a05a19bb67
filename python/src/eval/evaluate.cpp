// evaluate: one expression, a dictionary of bindings, one of four routes.
// A route that cannot produce a value is reported in the result, never
// raised; only bad arguments raise.
#include "eval/evaluate.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "core/eval/eval.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "eval/arb_ball.hpp"
#include "convert/arguments.hpp"
#include "eval/ball_route.hpp"
#include "eval/bindings.hpp"
#include "eval/evaluation_result.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

// Used by evaluate's ball route and by interval_eval when the caller gives no precision.
constexpr std::uint32_t kDefaultBallBits = 128;

enum class Route { Exact, F64, Complex, Ball };

// What every route needs, gathered once by py_evaluate. It owns only the mode text; the pool and
// the dictionary belong to objects that py_evaluate's locals and arguments keep alive, so a Call
// must not outlive that function.
struct Call {
  PyObject* pool_obj;  // borrowed from the Expr, which the call holds
  const ExprPool& pool;
  ExprId expr;
  PyObject* bindings;
  std::string mode;
  std::optional<std::uint32_t> precision;
};

PyResult result(PyEvaluationResult r) { return create_object(std::move(r)); }

// To Python this is a normal return: the failure is a code inside the result object, and no
// exception is set.
PyResult unsupported(const Call& c, std::string code) {
  return result(evaluation_unsupported(c.mode, c.precision, std::move(code)));
}

PyResult unsupported(const Call& c, const EvalError& e) { return unsupported(c, e.code()); }

// ---- route choice -------------------------------------------------------------

template <class Pred>
PyExpected<bool> any_value(PyObject* dict, Pred&& pred) {
  bool found = false;
  auto scan = for_each_binding(dict, [&](PyObject*, PyObject* value) -> PyExpected<bool> {
    // Returning false on the first match ends the scan, so later values are not probed.
    found = pred(value);
    return !found;
  });
  if (!scan) return fail(std::move(scan.error()));
  return found;
}

// A named mode decides alone, whatever the precision or the values. For "auto" a given precision
// means balls; otherwise one ball, then one complex value, then one inexact value settles it. So
// {x: 1, y: 0.5} goes to F64, {x: 1, y: Fraction(1, 2)} to Exact, {x: 1, y: (0.5, 1)} to Complex,
// and an empty dictionary to Exact.
PyExpected<Route> choose_route(const Call& c) {
  if (c.mode == "interval") return Route::Ball;
  if (c.mode == "complex") return Route::Complex;
  if (c.mode == "exact") return Route::Exact;
  if (c.mode == "f64") return Route::F64;
  if (c.precision) return Route::Ball;
  PyTypeObject* ball_type = arb_ball_type();
  auto has_ball = any_value(c.bindings, [&](PyObject* v) { return is_instance_of(v, ball_type); });
  if (!has_ball) return fail(std::move(has_ball.error()));
  if (*has_ball) return Route::Ball;
  auto has_complex = any_value(c.bindings, [](PyObject* v) { return complex_like(v).has_value(); });
  if (!has_complex) return fail(std::move(has_complex.error()));
  if (*has_complex) return Route::Complex;
  // A value that is no number at all, such as a str, also counts as inexact; f64_route then raises
  // the conversion's error for it.
  auto inexact = any_value(c.bindings, [](PyObject* v) { return !exact_binding(v).has_value(); });
  if (!inexact) return fail(std::move(inexact.error()));
  return *inexact ? Route::F64 : Route::Exact;
}

// ---- routes ---------------------------------------------------------------------

PyResult exact_route(const Call& c) {
  eval::ExactBindings env;
  bool inexact = false;
  auto read = for_each_binding(c.bindings, [&](PyObject* key, PyObject* value) -> PyExpected<bool> {
    auto id = binding_key(c.pool_obj, key);
    if (!id) return fail(std::move(id.error()));
    auto q = exact_binding(value);
    if (!q) {
      inexact = true;
      return false;
    }
    env.insert_or_assign(*id, std::move(*q));
    return true;
  });
  if (!read) return fail(std::move(read.error()));
  if (inexact) return unsupported(c, EvalError(eval::fail::InexactFloat{}));
  // By now `env` holds core numbers only, so the evaluation touches no Python object. The f64 and
  // complex routes keep the same order: read everything, evaluate, then build the Python value.
  auto v = run_released([&] { return eval::eval_exact(c.expr, c.pool, env); });
  if (!v) return unsupported(c, v.error());
  auto value = fraction_to_py(*v);
  if (!value) return value;
  return result(evaluation_ok("exact_rational", c.mode, c.precision, std::nullopt, std::move(*value)));
}

PyResult f64_route(const Call& c) {
  eval::F64Bindings env;
  auto read = for_each_binding(c.bindings, [&](PyObject* key, PyObject* value) -> PyExpected<bool> {
    auto id = binding_key(c.pool_obj, key);
    if (!id) return fail(std::move(id.error()));
    const double d = PyFloat_AsDouble(value);
    // A value that does not convert raises here, unlike in exact_route, where it is reported in
    // the result.
    if (d == -1.0 && PyErr_Occurred()) return fail_pending();
    env.insert_or_assign(*id, d);
    return true;
  });
  if (!read) return fail(std::move(read.error()));
  auto v = run_released([&] { return eval::eval_f64_checked(c.expr, c.pool, env); });
  if (!v) return unsupported(c, v.error());
  PyResult value = checked(PyFloat_FromDouble(*v));
  if (!value) return value;
  return result(evaluation_ok("interpreter_f64", c.mode, c.precision, 53, std::move(*value)));
}

// Accepts a complex or a pair first, then a real scalar with zero imaginary part, so {x: 1+2j, y:
// 3} binds y to 3 + 0i. Each failed attempt clears its Python error before the next call; the
// final TypeError replaces them all.
PyExpected<eval::Complex> complex_binding(PyObject* value) {
  if (auto z = complex_like(value)) return *z;
  const double d = PyFloat_AsDouble(value);
  if (!(d == -1.0 && PyErr_Occurred())) return eval::Complex{d, 0.0};
  PyErr_Clear();
  const long long n = PyLong_AsLongLong(value);
  if (!(n == -1 && PyErr_Occurred())) return eval::Complex{static_cast<double>(n), 0.0};
  PyErr_Clear();
  return fail(type_error("complex bindings must be complex numbers (or real scalars in mode='complex')"));
}

PyResult complex_route(const Call& c) {
  eval::ComplexBindings env;
  auto read = for_each_binding(c.bindings, [&](PyObject* key, PyObject* value) -> PyExpected<bool> {
    auto id = binding_key(c.pool_obj, key);
    if (!id) return fail(std::move(id.error()));
    auto z = complex_binding(value);
    if (!z) return fail(std::move(z.error()));
    env.insert_or_assign(*id, *z);
    return true;
  });
  if (!read) return fail(std::move(read.error()));
  auto v = run_released([&] { return eval::eval_complex_checked(c.expr, c.pool, env); });
  if (!v) return unsupported(c, v.error());
  PyResult value = checked(PyComplex_FromDoubles(v->re, v->im));
  if (!value) return value;
  return result(evaluation_ok("interpreter_complex_f64", c.mode, c.precision, 53, std::move(*value)));
}

// Each value must already be an ArbBall. Plain numbers are not widened to balls, so evaluate with
// {x: 1} and a precision in "auto" mode arrives here and raises TypeError.
PyResult ball_route(const Call& c) {
  const std::uint32_t prec = c.precision.value_or(kDefaultBallBits);
  auto balls = read_ball_bindings(c.pool_obj, c.bindings, BallValueCheck::Message);
  if (!balls) return fail(std::move(balls.error()));
  auto ball = run_released([&] { return eval_ball(c.expr, c.pool, prec, std::move(*balls)); });
  // eval_ball gives no cause, so every failure gets this one code.
  if (!ball) return unsupported(c, EvalError(eval::fail::BallEvaluationFailed{}));
  Ref value = ball_to_py(std::move(*ball));
  // Both precisions are passed on: c.precision as the caller gave it, possibly none, and `prec` as
  // actually used.
  return result(evaluation_ok("mpfr_ball", c.mode, c.precision, prec, std::move(value), true));
}

// choose_route has no branch for "auto": any text it does not know is treated that way. The check
// against this list is what stops a misspelt mode, so a new mode needs an entry here, a branch
// there and a place in the error message.
constexpr std::array<std::string_view, 5> kModes{"auto", "exact", "f64", "complex", "interval"};

}  // namespace

// Checks all arguments, the mode, the precision and the expression's depth before a route is
// chosen, since from there on most failures are reported in the result and not raised.
PyResult py_evaluate(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  auto bindings = dict_arg(args, 1);
  if (!bindings) return fail(std::move(bindings.error()));
  auto mode_obj = str_arg(args, 2);
  if (!mode_obj) return fail(std::move(mode_obj.error()));
  auto precision = optional_u32_arg(args, 3);
  if (!precision) return fail(std::move(precision.error()));

  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(*mode_obj, &len);
  if (!utf8) return fail_pending();
  // Built with the length, so a mode with an embedded NUL, "f64\0", stays different from "f64" and
  // is refused.
  const std::string mode(utf8, static_cast<std::size_t>(len));
  bool known = false;
  for (std::string_view m : kModes) known = known || m == mode;
  if (!known) return fail(value_error("mode must be 'auto', 'exact', 'f64', 'complex', or 'interval'"));
  // Checked for every mode, even those that do not compute with it, because the value is also
  // stored in the result.
  if (*precision) {
    if (auto ok = check_precision_bits(**precision); !ok) return fail(std::move(ok.error()));
  }

  PyObject* pool_obj = (*expr)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& core_pool = core(*pool);
  // Must precede the routes: an expression beyond the depth limit raises before any evaluator
  // walks it.
  if (auto ok = core_pool.check_depth((*expr)->id); !ok) {
    return fail(PyErrValue::from_instance(depth_limit_to_pyerr(ok.error().depth, ok.error().limit)));
  }

  const Call call{pool_obj, core_pool, (*expr)->id, *bindings, mode, *precision};
  auto route = choose_route(call);
  if (!route) return fail(std::move(route.error()));
  // The outcome is held, not returned, so that the pending budget stop can be taken first. A stop
  // replaces whatever the route gave, including an unsupported result, and taking it keeps it from
  // showing up in a later call on this thread.
  PyResult out = [&]() -> PyResult {
    switch (*route) {
      case Route::Exact: return exact_route(call);
      case Route::F64: return f64_route(call);
      case Route::Complex: return complex_route(call);
      case Route::Ball: return ball_route(call);
    }
    return fail(runtime_error("unknown evaluation route"));
  }();
  // A stop inside the walk is raised, not reported as an unsupported value.
  if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
  return out;
}

// The direct form of ball evaluation: it returns the ArbBall itself and raises ValueError when
// there is none, where evaluate would return a result object with a code. A binding that is not an
// ArbBall is refused with the class check's error.
PyResult py_interval_eval(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  auto bindings = dict_arg(args, 1);
  if (!bindings) return fail(std::move(bindings.error()));
  auto prec_arg = optional_u32_arg(args, 2);
  if (!prec_arg) return fail(std::move(prec_arg.error()));
  // The default goes through the same check as a given value, so `prec` is the checked one either
  // way.
  auto prec = check_precision_bits(prec_arg->value_or(kDefaultBallBits));
  if (!prec) return fail(std::move(prec.error()));

  PyObject* pool_obj = (*expr)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& core_pool = core(*pool);
  if (auto ok = core_pool.check_depth((*expr)->id); !ok) {
    return fail(PyErrValue::from_instance(depth_limit_to_pyerr(ok.error().depth, ok.error().limit)));
  }
  auto balls = read_ball_bindings(pool_obj, *bindings, BallValueCheck::TypeCheck);
  if (!balls) return fail(std::move(balls.error()));
  auto ball = eval_ball((*expr)->id, core_pool, *prec, std::move(*balls));
  if (!ball) return fail(value_error("expression could not be evaluated with ball arithmetic"));
  return ball_to_py(std::move(*ball));
}

}  // namespace vantorel::py
