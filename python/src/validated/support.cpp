// bounds_supported and the BoundsSupport class.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/validated/bounds/probe.hpp"
#include "frame/object.hpp"
#include "validated/validated.hpp"

namespace vantorel::py {
namespace {

// Answers, before a bounds call is made, whether an expression can be handled at all. The
// expression is examined once, on the calling thread and without a box, and the findings are
// stored in a result object. The accessors, the dict, the repr and the truth value then read only
// that object, so they need neither the expression nor its pool. They agree on the verdict because
// they derive it from whether a blocker is stored.
template <class F>
PyResult support_field(PyObject* self, F&& f) {
  auto s = extract_ref<PyBoundsSupport>(self);
  if (!s) return fail(std::move(s.error()));
  return f(**s);
}

PyResult text_object(const std::string& t) {
  return checked(PyUnicode_FromStringAndSize(t.data(), static_cast<Py_ssize_t>(t.size())));
}

PyResult blocker_object(const PyBoundsSupport& s) {
  if (!s.blocker) return Ref::borrow(Py_None);
  return text_object(*s.blocker);
}

// Builds a new list on each call, so a caller that edits it cannot alter the frozen result.
PyResult functions_object(const PyBoundsSupport& s) {
  auto list = checked(PyList_New(0));
  if (!list) return list;
  for (const std::string& name : s.functions) {
    auto item = text_object(name);
    if (!item) return item;
    // PyList_Append takes its own reference, so `item` still releases the one it holds at the end
    // of each turn.
    if (PyList_Append(list->get(), item->get()) != 0) return fail_pending();
  }
  return list;
}

PyResult bool_object(bool b) { return Ref::borrow(b ? Py_True : Py_False); }

}  // namespace

PyResult py_bounds_supported(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  PyObject* pool_obj = (*expr)->pool.get();
  // The depth check comes first, so an expression that fails it is turned away before the pool is
  // borrowed or either probe runs.
  if (auto deep = check_expr_depth(pool_obj, (*expr)->id); !deep) return fail(std::move(deep.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // This refers into the borrowed pool, so `pool` has to stay in scope until both probes are done.
  const ExprPool& core_pool = core(*pool);
  PyBoundsSupport out;
  out.blocker = bounds_support::report((*expr)->id, core_pool);
  // Asked separately from the blocker, because the list can be empty while a blocker is set; an
  // empty list alone therefore does not mean supported.
  out.functions = bounds_support::unsupported_names((*expr)->id, core_pool);
  out.detail = out.blocker
                   ? fmt::format("the validated-bounds subsystem has no rigorous Taylor-model rule for {}; "
                                 "bound_on_box would refuse with E-VALIDATED-001",
                                 *out.blocker)
                   : std::string("every construct has a rigorous Taylor-model rule; the validated-bounds entry "
                                 "points will not refuse this expression with E-VALIDATED-001 (a particular box "
                                 "may still hit a domain violation)");
  return create_object(std::move(out));
}

PyResult py_support_supported(PyObject* self) {
  return support_field(self, [](const PyBoundsSupport& s) { return bool_object(!s.blocker); });
}
PyResult py_support_blocker(PyObject* self) { return support_field(self, blocker_object); }
PyResult py_support_functions(PyObject* self) { return support_field(self, functions_object); }
PyResult py_support_detail(PyObject* self) {
  return support_field(self, [](const PyBoundsSupport& s) { return text_object(s.detail); });
}

// The values are all built before the dict is filled, so a failed conversion returns its own error
// and no partly filled dict gets out.
PyResult py_support_as_dict(PyObject* self, const Args&) {
  return support_field(self, [](const PyBoundsSupport& s) -> PyResult {
    auto dict = checked(PyDict_New());
    if (!dict) return dict;
    auto blocker = blocker_object(s);
    if (!blocker) return blocker;
    auto functions = functions_object(s);
    if (!functions) return functions;
    auto detail = text_object(s.detail);
    if (!detail) return detail;
    // The test is on the blocker, hence False comes first. PyDict_SetItemString does not steal
    // references, so the local results keep and release their own; the first failing insertion
    // stops the chain.
    if (PyDict_SetItemString(dict->get(), "supported", s.blocker ? Py_False : Py_True) != 0 ||
        PyDict_SetItemString(dict->get(), "blocker", blocker->get()) != 0 ||
        PyDict_SetItemString(dict->get(), "functions", functions->get()) != 0 ||
        PyDict_SetItemString(dict->get(), "detail", detail->get()) != 0)
      return fail_pending();
    return dict;
  });
}

PyResult py_support_repr(PyObject* self) {
  return support_field(self, [](const PyBoundsSupport& s) {
    return text_object(s.blocker ? fmt::format("BoundsSupport(supported=False, blocker={})", quoted_literal(*s.blocker))
                                 : std::string("BoundsSupport(supported=True)"));
  });
}

// Unwraps `self` by itself because the truth slot wants a plain int, or an error, where
// support_field yields a Python object. 1 means no blocker.
PyExpected<int> py_support_bool(PyObject* self) {
  auto s = extract_ref<PyBoundsSupport>(self);
  if (!s) return fail(std::move(s.error()));
  return (*s)->blocker ? 0 : 1;
}

}  // namespace vantorel::py
