// multilimit: the two-variable limit as a plain dict with a three-way status.
// The engine never fails; a budget stop or a cancellation raises.
#include <variant>

#include "calculus/limit.hpp"
#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/calculus/limits/multilimit.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "poly/convert.hpp"

namespace vantorel::py {
namespace {

// Sets dict[key] = value, consuming the result; false on a pending error.
bool set_item(PyObject* dict, const char* key, PyResult value) {
  return value && *value && PyDict_SetItemString(dict, key, value->get()) == 0;
}

PyResult path_dict(PyObject* pool_obj, const multilimit::PathProbe& p) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fail_pending();
  if (!set_item(dict.get(), "description", polyconv::text_to_py(p.description)) ||
      !set_item(dict.get(), "value", expr_to_py(pool_obj, p.value)) ||
      !set_item(dict.get(), "value_numeric", checked(PyFloat_FromDouble(p.value_numeric))))
    return fail_pending();
  return dict;
}

}  // namespace

PyResult py_multilimit(PyObject*, const Args& args) {
  // All five from one pool: an id of another pool would be read in this one
  // as if it were its own, so a foreign argument is refused before any work.
  ExprId ids[5];
  PyObject* pool_obj = nullptr;
  for (std::size_t i = 0; i < 5; ++i) {
    auto e = extract_ref<PyExpr>(args, i);
    if (!e) return fail(std::move(e.error()));
    if (i == 0) pool_obj = (*e)->pool.get();
    if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
    ids[i] = (*e)->id;
  }
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // The engine recurses over its arguments: one nested too deep is refused
  // before any work, as every other calculus function does.
  for (ExprId id : ids)
    if (auto ok = check_depth(core(*pool), id); !ok) return fail(std::move(ok.error()));
  // Without the interpreter lock, so a cancellation from another thread
  // reaches the limits inside; a stop met on the way is raised.
  ExprPool& target = core(*pool);
  const multilimit::MultiLimitResult r =
      run_released([&] { return multilimit::multilimit(ids[0], ids[1], ids[2], ids[3], ids[4], target); });
  if (PyObject* stop = std::holds_alternative<multilimit::Undecided>(r) ? budget_stop_behind_failure()
                                                                        : budget_exceeded_to_pyerr())
    return fail(PyErrValue::from_instance(stop));

  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fail_pending();
  bool ok = true;
  if (const auto* value = std::get_if<multilimit::Value>(&r)) {
    ok = set_item(dict.get(), "status", polyconv::text_to_py("value")) &&
         set_item(dict.get(), "value", expr_to_py(pool_obj, value->value));
  } else if (const auto* dne = std::get_if<multilimit::Dne>(&r)) {
    ok = set_item(dict.get(), "status", polyconv::text_to_py("dne")) &&
         set_item(dict.get(), "path_a", path_dict(pool_obj, dne->path_a)) &&
         set_item(dict.get(), "path_b", path_dict(pool_obj, dne->path_b));
  } else {
    ok = set_item(dict.get(), "status", polyconv::text_to_py("undecided"));
  }
  if (!ok) return fail_pending();
  return dict;
}

}  // namespace vantorel::py
