#include "test_hooks.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <thread>

#include "classes/expr_pool.hpp"
#include "calculus/fps.hpp"
#include "classes/pending.hpp"
#include "matrix/py_matrix.hpp"
#include "core/calculus/puiseux/puiseux.hpp"
#include "core/poly/groebner/f5.hpp"
#include "core/integrate/driver/bounds.hpp"
#include "core/prob/verify.hpp"
#include "core/runtime/task_arena.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "frame/thread_state.hpp"
#include "jit/jit.hpp"
#include "validated/validated.hpp"
#include "validated/worker.hpp"

namespace vantorel::py {
namespace {

template <class T>
struct Tag {
  using type = T;
};

// Calls f(Tag<T>{}) for the class named `name`, or reports an unknown name.
template <class F>
PyResult with_class(std::string_view name, F&& f) {
  if (name == "ExprPool") return f(Tag<PyExprPool>{});
  if (name == "Expr") return f(Tag<PyExpr>{});
  if (name == "CompileCache") return f(Tag<PyCompileCache>{});
  if (name == "CompiledFn") return f(Tag<PyCompiledFn>{});
  if (name == "Fps") return f(Tag<PyFps>{});
  if (name == "BoundsSupport") return f(Tag<PyBoundsSupport>{});
  if (name == "Matrix") return f(Tag<PyMatrix>{});
  return fail(value_error("unknown class"));
}

PyResult call(PyObject* callback) { return checked(PyObject_CallNoArgs(callback)); }

std::string_view text(PyObject* args, Py_ssize_t i) {
  return std::string_view(PyUnicode_AsUTF8AndSize(PyTuple_GetItem(args, i), nullptr));
}

PyObject* arg(PyObject* args, Py_ssize_t i) { return PyTuple_GetItem(args, i); }

PyResult panic_hook(PyObject* args) { panic(std::string(text(args, 1))); }

PyResult f5_fallbacks(PyObject*) { return checked(PyLong_FromSize_t(f5::fallbacks_taken())); }

// A default value of a class whose constructor is not public (yet).
PyResult new_default(PyObject* args) {
  return with_class(text(args, 1), [](auto tag) -> PyResult {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_default_constructible_v<T>) {
      return emplace_object<T>(type_object<T>());
    } else {
      return fail(value_error("class has no default value"));
    }
  });
}

PyResult new_of_type(PyObject* args) {
  PyObject* type = arg(args, 1);
  if (!PyType_Check(type)) return fail(type_error("a type"));
  return create_object_of_type(PyMatrix{}, reinterpret_cast<PyTypeObject*>(type));
}

// Takes a reference, then drops it from a thread that does not hold the
// interpreter lock; the drop is applied when this thread takes it back.
PyResult defer_decref(PyObject* args) {
  PyObject* obj = arg(args, 1);
  Py_INCREF(obj);
  {
    ReleaseGil released;
    std::thread([obj] { decref_anywhere(obj); }).join();
  }
  return none();
}

// store_side_conditions(family index, [texts]) on this thread.
PyResult store_conditions(PyObject* args) {
  const long family = PyLong_AsLong(arg(args, 1));
  PyObject* list = arg(args, 2);
  std::vector<std::string> texts;
  for (Py_ssize_t i = 0; i < PyList_Size(list); ++i) texts.emplace_back(PyUnicode_AsUTF8AndSize(PyList_GetItem(list, i), nullptr));
  store_side_conditions(static_cast<SideConditions>(family), std::move(texts));
  return none();
}

// Keeps the object on this thread's assumption-scope list.
PyResult push_scope(PyObject* args) {
  if (!assumptions_stack_push(Ref::borrow(arg(args, 1)))) return fail(runtime_error("torn down"));
  return none();
}

PyResult check_pool(PyObject* args) { return check_expr_pool(arg(args, 1)); }

// prob_closed_form_offset(eps): every probability gate compares closed + eps.
PyResult prob_offset(PyObject* args) {
  verify::closed_form_offset().store(PyFloat_AsDouble(arg(args, 1)));
  return none();
}

// sampled_enclosures(True) installs the non-rigorous enclosure providers of
// the tests behind the validated-numerics hooks; False removes them.
PyResult sampled_enclosures(PyObject* args) {
  if (PyObject_IsTrue(arg(args, 1)))
    bounds::install_sampled_test_providers();
  else
    bounds::uninstall_providers();
  return none();
}

// The validated-bounds worker protocol around an engine that throws.
PyResult worker_throws(PyObject*) {
  auto ran = run_on_worker([] { throw std::runtime_error("engine failure"); });
  if (!ran) return fail(std::move(ran.error()));
  return none();
}

// borrow(obj, class, "shared" | "exclusive", callback): runs the callback
// while the borrow is held.
PyResult borrow(PyObject* args) {
  PyObject* obj = arg(args, 1);
  const bool exclusive = text(args, 3) == "exclusive";
  PyObject* callback = arg(args, 4);
  return with_class(text(args, 2), [&](auto tag) -> PyResult {
    using T = typename decltype(tag)::type;
    if constexpr (traits_of<T>().frozen) {
      if (exclusive) return fail(value_error("frozen"));
      auto h = extract_ref<T>(obj);
      if (!h) return fail(std::move(h.error()));
      return call(callback);
    } else if (exclusive) {
      auto h = extract_mut<T>(obj);
      if (!h) return fail(std::move(h.error()));
      return call(callback);
    } else {
      auto h = extract_ref<T>(obj);
      if (!h) return fail(std::move(h.error()));
      return call(callback);
    }
  });
}

// (series work ceiling or None, Puiseux node ceiling) of this thread; with
// two integers, sets them first (a negative series value: none).
PyResult expansion_ceilings(PyObject* args) {
  if (PyTuple_Size(args) == 3) {
    const long long series_value = PyLong_AsLongLong(arg(args, 1));
    series::WORK_CEILING() =
        series_value < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(series_value));
    puiseux::NODE_CEILING() = PyLong_AsUnsignedLongLong(arg(args, 2));
  }
  const auto& work = series::WORK_CEILING();
  Ref first = work ? Ref::steal(PyLong_FromUnsignedLongLong(*work)) : Ref::borrow(Py_None);
  return checked(Py_BuildValue("(OK)", first.get(), static_cast<unsigned long long>(puiseux::NODE_CEILING())));
}

// The number of nodes interned in the pool so far (the benchmarks' measure
// of the work a call did).
PyResult pool_len(PyObject* args) {
  auto pool = borrow_pool(arg(args, 1));
  if (!pool) return fail(std::move(pool.error()));
  return checked(PyLong_FromUnsignedLongLong(core(*pool).len()));
}

// Pins the task pool's thread count (0: the configured count) and returns
// the count now in force.
PyResult arena_threads(PyObject* args) {
  const long threads = PyLong_AsLong(arg(args, 1));
  if (threads < 0) return fail(value_error("a thread count"));
  runtime::set_arena_threads_for_testing(static_cast<unsigned>(threads));
  return checked(PyLong_FromUnsignedLong(runtime::arena_threads()));
}

// One row per action: its name, the tuple sizes it accepts (the action
// itself counted) and its handler.
struct HookRow {
  std::string_view action;
  Py_ssize_t size, other_size;
  PyResult (*run)(PyObject* args);
};
constexpr HookRow kHooks[] = {
    {"panic", 2, 2, &panic_hook},
    {"f5_fallbacks", 1, 1, &f5_fallbacks},
    {"new", 2, 2, &new_default},
    {"new_of_type", 2, 2, &new_of_type},
    {"defer_decref", 2, 2, &defer_decref},
    {"store_side_conditions", 3, 3, &store_conditions},
    {"push_scope", 2, 2, &push_scope},
    {"check_expr_pool", 2, 2, &check_pool},
    {"prob_closed_form_offset", 2, 2, &prob_offset},
    {"sampled_enclosures", 2, 2, &sampled_enclosures},
    {"worker_throws", 1, 1, &worker_throws},
    {"borrow", 5, 5, &borrow},
    {"expansion_ceilings", 1, 3, &expansion_ceilings},
    {"pool_len", 2, 2, &pool_len},
    {"arena_threads", 2, 2, &arena_threads},
};

PyResult hook(PyObject*, PyObject* args) {
  const Py_ssize_t n = PyTuple_Size(args);
  if (n < 1 || !PyUnicode_Check(arg(args, 0))) return fail(type_error("hook(action, ...)"));
  const std::string_view action = text(args, 0);
  for (const HookRow& row : kHooks)
    if (row.action == action && (n == row.size || n == row.other_size)) return row.run(args);
  return fail(value_error("unknown hook"));
}

PyObject* hook_entry(PyObject* self, PyObject* args) {
  return guarded_object([&] { return hook(self, args); });
}

PyMethodDef g_hook_def = {"_frame_test_hook", &hook_entry, METH_VARARGS, nullptr};

}  // namespace

PyExpected<void> add_test_hooks(PyObject* module) {
  Ref fn = Ref::steal(PyCFunction_NewEx(&g_hook_def, module, nullptr));
  if (!fn || PyObject_SetAttrString(module, "_frame_test_hook", fn.get()) < 0) return fail_pending();
  return {};
}

}  // namespace vantorel::py
