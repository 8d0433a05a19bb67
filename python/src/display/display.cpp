#include "display/display.hpp"

#include <array>
#include <string>

#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/kernel/dot.hpp"
#include "core/pattern/pattern.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

PyResult to_str(const std::string& text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace

PyResult py_plot_dot(PyObject*, const Args& args) {
  auto e = extract_ref<PyExpr>(args, 0);
  if (!e) return fail(std::move(e.error()));
  return expr_printed(e->object(), [](const ExprPool& p, ExprId id) { return display::to_dot(p, id); });
}

PyResult py_match_pattern(PyObject*, const Args& args) {
  auto pat = extract_ref<PyExpr>(args, 0);
  if (!pat) return fail(std::move(pat.error()));
  auto expr = extract_ref<PyExpr>(args, 1);
  if (!expr) return fail(std::move(expr.error()));
  auto wildcards = bool_arg(args, 2);
  if (!wildcards) return fail(std::move(wildcards.error()));

  PyObject* pool_object = (*pat)->pool.get();
  // Ids of another pool would be read in this one as if they were its own.
  if ((*expr)->pool.get() != pool_object) return fail(PyErrValue::from_instance(pool_mismatch_error()));
  auto pool = extract_ref<PyExprPool>(pool_object);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& core = (*pool)->pool;
  const std::array<ExprId, 2> ids{(*pat)->id, (*expr)->id};
  if (auto ok = core.check_depth_all(ids); !ok) return fail(depth_error(ok.error()));

  // Sums and products are matched by trying orderings of their terms, which
  // can take long: the search runs without the interpreter lock, so a
  // cancellation requested from another thread (or a budget) can stop it.
  pattern::MatchResult found = [&] {
    ReleaseGil unlocked;
    return pattern::match_pattern(ids[0], ids[1], core, *wildcards);
  }();
  if (!found) return fail(PyErrValue::from_instance(to_pyerr(found.error())));

  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (const pattern::PatternBindings& b : *found) {
    PyResult dict = checked(PyDict_New());
    if (!dict) return dict;
    for (const auto& [name, id] : b) {
      PyResult key = to_str(name);
      if (!key) return key;
      Ref value = expr_to_py(pool_object, id);
      if (PyDict_SetItem(dict->get(), key->get(), value.get()) < 0) return fail_pending();
    }
    if (PyList_Append(list->get(), dict->get()) < 0) return fail_pending();
  }
  return list;
}

}  // namespace vantorel::py
