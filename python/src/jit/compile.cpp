// compile_expr, eval_expr and the CompileCache class.
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "core/eval/error.hpp"
#include "errors/exceptions.hpp"
#include "frame/object.hpp"
#include "jit/args.hpp"
#include "jit/jit.hpp"

namespace vantorel::py {
namespace {

// An expression argument, its pool borrowed for the rest of the call.
struct Target {
  // Members are destroyed in reverse order, so the pool handle goes first, while this reference
  // still keeps the pool object alive. Keep it declared ahead of `pool`.
  Ref pool_obj;
  ExprId id;
  PoolHandle pool;
};

PyExpected<Target> target(PyObject* pool_obj, ExprId id) {
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return Target{Ref::borrow(pool_obj), id, std::move(*pool)};
}

PyExpected<Target> expr_target(const Args& args, std::size_t i) {
  auto e = extract_ref<PyExpr>(args, i);
  if (!e) return fail(std::move(e.error()));
  // The Expr itself need not be kept, since its id is copied and Target takes its own reference to
  // the pool.
  return target((*e)->pool.get(), (*e)->id);
}

// Turns the core's depth error, with the depth found and the limit, into the Python exception. It
// is separate from target() because CompileCache.contains does without it.
PyExpected<void> check_depth(const Target& t) {
  if (auto ok = core(t.pool).check_depth(t.id); !ok)
    return fail(PyErrValue::from_instance(depth_limit_to_pyerr(ok.error().depth, ok.error().limit)));
  return {};
}

// The pieces of a compile request: expression, inputs, depth-checked.
struct Request {
  Target expr;
  IdList inputs;
};

// Slot 0 is the expression and slot 1 the list of inputs. `who` only names the caller in the
// message for an input that is not a symbol.
PyExpected<Request> compile_request(const Args& args, std::string_view who, bool depth) {
  auto t = expr_target(args, 0);
  if (!t) return fail(std::move(t.error()));
  // input_symbols makes the same test, but making it here reports a wrong container type before an
  // expression that is too deep. Bad elements are reported last.
  if (!PyList_Check(args[1])) return fail(args.argument_error(1, conversion_error(args[1], "PyList")));
  if (depth) {
    if (auto ok = check_depth(*t); !ok) return fail(std::move(ok.error()));
  }
  // The expression's own pool is passed on, so every input has to come from it.
  auto ids = jitargs::input_symbols(args, 1, t->pool_obj.get(), core(t->pool), who);
  if (!ids) return fail(std::move(ids.error()));
  return Request{std::move(*t), std::move(*ids)};
}

// The Python object shares ownership, so a function it holds stays alive whatever else lets go of
// it.
PyResult fn_to_py(std::shared_ptr<const jit::CompiledFn> fn) {
  return create_object(PyCompiledFn{std::move(fn)});
}

// A double holds integers exactly up to 2^53; larger counts are rounded.
PyResult u64_float(std::uint64_t v) { return checked(PyFloat_FromDouble(static_cast<double>(v))); }

}  // namespace

PyResult py_compile_expr(PyObject*, const Args& args) {
  auto req = compile_request(args, "compile_expr", true);
  if (!req) return fail(std::move(req.error()));
  jit::CompiledFn fn = jit::compile_expr(req->expr.id, req->inputs, core(req->expr.pool));
  return fn_to_py(std::make_shared<const jit::CompiledFn>(std::move(fn)));
}

// Slot 0 is an Expr or a DerivedResult and slot 1 a dictionary from Expr to number. The target is
// settled first because each key is compared with its pool.
PyResult py_eval_expr(PyObject*, const Args& args) {
  PyObject* dict = args[1];
  if (!PyDict_Check(dict)) return fail(args.argument_error(1, conversion_error(dict, "PyDict")));
  // A DerivedResult stands for its value.
  auto t = [&]() -> PyExpected<Target> {
    // Anything that is not a DerivedResult goes to the Expr reader, so an argument of some other
    // type gets that reader's error.
    if (!is_instance_of(args[0], type_object<PyDerivedResult>())) return expr_target(args, 0);
    auto r = extract_ref<PyDerivedResult>(args[0]);
    if (!r) return fail(std::move(r.error()));
    return target((*r)->pool.get(), (*r)->value);
  }();
  if (!t) return fail(std::move(t.error()));
  if (auto ok = check_depth(*t); !ok) return fail(std::move(ok.error()));

  jit::Bindings bindings;
  Py_ssize_t pos = 0;
  PyObject *key = nullptr, *value = nullptr;
  // PyDict_Next hands out borrowed references, so neither `key` nor `value` is released here.
  while (PyDict_Next(dict, &pos, &key, &value)) {
    auto k = extract_ref<PyExpr>(key);
    if (!k) return fail(args.argument_error(1, std::move(k.error())));
    // A key of another pool would bind whatever node has its id here.
    if ((*k)->pool.get() != t->pool_obj.get()) return fail(pool_mismatch());
    const double v = PyFloat_AsDouble(value);
    // PyFloat_AsDouble returns -1.0 on failure, which is also a valid number. Only a pending
    // Python error tells them apart, so binding x to -1.0 passes.
    if (v == -1.0 && PyErr_Occurred()) return fail(args.argument_error(1, PyErrValue::fetch()));
    // Should two keys carry the same id, the later one wins.
    bindings.insert_or_assign((*k)->id, v);
  }

  auto r = jit::eval_expr(t->id, bindings, core(t->pool));
  if (r) return checked(PyFloat_FromDouble(*r));
  // Unevaluable means that no number could be formed and becomes ValueError. The other error falls
  // through to DomainError, for a result that is not finite.
  if (r.error() == jit::EvalExprError::Unevaluable)
    return fail(value_error("expression could not be evaluated (unbound variable or unsupported node)"));
  PyObject* cls = exception_class("DomainError");
  if (!cls) return fail_pending();
  // The code is taken from the core's own NonFinite error, so both carry the same one.
  return fail(PyErrValue::from_instance(make_coded_error(
      cls, EvalError(eval::fail::NonFinite{}).code(),
      "expression is undefined at this point: substituting the bindings produced a non-finite "
      "result (e.g. division by zero). This is not the same as a removable- singularity limit — "
      "if you want the limiting value, call cancel() first and evaluate the simplified "
      "expression.",
      "result is not finite")));
}

// ---- CompileCache ----------------------------------------------------------------

PyResult py_cache_new(PyTypeObject* type, const Args&) {
  return emplace_object<PyCompileCache>(type);
}

// The cache is taken for writing because a compile can change its entries and counters, whereas
// contains and stats only read.
PyResult py_cache_compile(PyObject* self, const Args& args) {
  auto cache = extract_mut<PyCompileCache>(self);
  if (!cache) return fail(std::move(cache.error()));
  auto req = compile_request(args, "CompileCache.compile", true);
  if (!req) return fail(std::move(req.error()));
  return fn_to_py((*cache)->cache.compile(req->expr.id, req->inputs, core(req->expr.pool)));
}

PyResult py_cache_contains(PyObject* self, const Args& args) {
  auto cache = extract_ref<PyCompileCache>(self);
  if (!cache) return fail(std::move(cache.error()));
  // The depth check is switched off because nothing is compiled here; the inputs are still checked
  // in full, so a wrong one raises instead of giving False.
  auto req = compile_request(args, "CompileCache.contains", false);
  if (!req) return fail(std::move(req.error()));
  const bool found = (*cache)->cache.contains_key(req->expr.id, req->inputs, core(req->expr.pool));
  return Ref::borrow(found ? Py_True : Py_False);
}

PyResult py_cache_clear(PyObject* self, const Args&) {
  auto cache = extract_mut<PyCompileCache>(self);
  if (!cache) return fail(std::move(cache.error()));
  (*cache)->cache.clear();
  return none();
}

PyResult py_cache_stats(PyObject* self, const Args&) {
  auto cache = extract_ref<PyCompileCache>(self);
  if (!cache) return fail(std::move(cache.error()));
  const jit::CompileCache& c = (*cache)->cache;
  const std::uint64_t total = c.compiles() + c.hits();
  // A cache that has not been used would divide zero by zero, so its rate is set to 0.0. With 3
  // compiles and 1 hit the total is 4 and the rate 0.25.
  const double rate = total == 0 ? 0.0 : static_cast<double>(c.hits()) / static_cast<double>(total);
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fail_pending();
  // All four values are Python floats, the counts included, so a length of 3 appears as 3.0 here
  // but as the integer 3 from py_cache_len.
  std::pair<const char*, PyResult> rows[] = {
      {"len", u64_float(c.len())},
      {"compiles", u64_float(c.compiles())},
      {"hits", u64_float(c.hits())},
      {"hit_rate", checked(PyFloat_FromDouble(rate))},
  };
  for (auto& [key, value] : rows) {
    if (!value) return fail(std::move(value.error()));
    // The dictionary takes its own reference, so each row releases its value when the array goes
    // out of scope.
    if (PyDict_SetItemString(dict.get(), key, value->get()) < 0) return fail_pending();
  }
  return dict;
}

PyResult py_cache_len(PyObject* self) {
  auto cache = extract_ref<PyCompileCache>(self);
  if (!cache) return fail(std::move(cache.error()));
  return checked(PyLong_FromSize_t((*cache)->cache.len()));
}

PyResult py_cache_is_empty(PyObject* self) {
  auto cache = extract_ref<PyCompileCache>(self);
  if (!cache) return fail(std::move(cache.error()));
  return Ref::borrow((*cache)->cache.len() == 0 ? Py_True : Py_False);
}

PyResult py_cache_repr(PyObject* self) {
  auto cache = extract_ref<PyCompileCache>(self);
  if (!cache) return fail(std::move(cache.error()));
  const jit::CompileCache& c = (*cache)->cache;
  return checked(PyUnicode_FromString(
      fmt::format("<CompileCache len={} hits={} compiles={}>", c.len(), c.hits(), c.compiles()).c_str()));
}

}  // namespace vantorel::py
