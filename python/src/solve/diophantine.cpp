// diophantine and DiophantineSolution. The engine runs without the
// interpreter lock (its searches are charged to the budget).
#include <fmt/format.h>

#include <string>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "solve/py_homotopy.hpp"

namespace vantorel::py {
namespace {

namespace dio = solver::diophantine;
using Sol = dio::DiophantineSolution;

// Every getter starts here: self is checked to be a DiophantineSolution and a mismatch becomes a
// Python error, so the callbacks can rely on a valid reference.
template <class F>
PyResult with_diophantine(PyObject* self, F&& f) {
  auto c = extract_ref<PyDiophantineSolution>(self);
  if (!c) return fail(std::move(c.error()));
  return f(**c);
}

// Wraps an id of the solution's own pool as a Python expression. A null reference means a Python
// exception is already set, and fail_pending passes that one on.
PyResult expr(const PyDiophantineSolution& s, ExprId id) {
  Ref e = expr_to_py(s.pool.get(), id);
  if (!e.get()) return fail_pending();
  return e;
}

// PyTuple_Pack takes its own references to the items, so a and b may release theirs on return. If
// the second conversion fails, the first object is released with a.
PyResult pair_tuple(const PyDiophantineSolution& s, const dio::Pair& p) {
  PyResult a = expr(s, p[0]);
  if (!a) return a;
  PyResult b = expr(s, p[1]);
  if (!b) return b;
  return checked(PyTuple_Pack(2, a->get(), b->get()));
}

// The getter of one field of one kind: None for every other kind.
template <class Kind, class F>
PyResult field(PyObject* self, F&& f) {
  return with_diophantine(self, [&](const PyDiophantineSolution& s) -> PyResult {
    // get_if gives null when the variant holds another alternative, so asking a finite solution
    // for its parameter, for example, yields None and not an exception.
    if (auto* v = std::get_if<Kind>(&s.solution.value)) return f(s, *v);
    return Ref::none();
  });
}

}  // namespace

// Unpacks one equation and two unknowns, runs the engine unlocked under a pool borrow, then turns
// a failure into one of two exception kinds or wraps the solution together with its pool.
PyResult py_diophantine(PyObject*, const Args& args) {
  auto eq = extract_ref<PyExpr>(args, 0);
  if (!eq) return fail(std::move(eq.error()));
  PyObject* pool_obj = (*eq)->pool.get();
  const ExprId equation = (*eq)->id;
  // The pool is already fixed by the equation, and the variables are read against that same pool.
  auto vars = expr_list_arg(args, 1, pool_obj);
  if (!vars) return fail(std::move(vars.error()));
  if (vars->size() != 2) return fail(value_error("diophantine requires exactly two Expr variables"));
  if (auto ok = check_expr_depth(pool_obj, equation); !ok) return fail(std::move(ok.error()));
  // Lives outside the borrow's scope, so the outcome can be turned into Python objects after the
  // borrow has ended.
  std::optional<dio::DiophantineResult<Sol>> r;
  {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    ExprPool& core_pool = core(*pool);
    // The pool reference is taken before the lock is released; the callback itself works on core
    // data alone.
    r = run_released([&] { return dio::diophantine(core_pool, equation, *vars); });
  }
  if (!*r) {
    // The error is a variant: a budget stop or cancellation has its own exception, and whatever
    // remains is a DiophantineError, so the std::get below cannot miss.
    if (auto* stop = std::get_if<BudgetExceeded>(&r->error()))
      return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop)));
    return fail(PyErrValue::from_instance(to_pyerr(std::get<dio::DiophantineError>(r->error()))));
  }
  // The solution stores ids only, so it takes a new reference to the pool to keep them readable
  // for as long as the object lives.
  return create_object(PyDiophantineSolution{std::move(**r), Ref::borrow(pool_obj)});
}

PyResult py_dioph_kind(PyObject* self) {
  return with_diophantine(self, [](const PyDiophantineSolution& s) {
    const std::string_view k = s.solution.kind();
    return checked(PyUnicode_FromStringAndSize(k.data(), static_cast<Py_ssize_t>(k.size())));
  });
}

PyResult py_dioph_parameter(PyObject* self) {
  return field<Sol::ParametricLinear>(self, [](const auto& s, const auto& v) { return expr(s, v.parameter); });
}

PyResult py_dioph_parametric(PyObject* self) {
  return field<Sol::ParametricLinear>(
      self, [](const auto& s, const auto& v) { return expr_ids_to_pylist(s.pool.get(), v.parametric); });
}

// Points are converted anew at each access, so a caller who changes the returned list does not
// change the solution. For a finite solution without points the list is empty, while another kind
// gives None.
PyResult py_dioph_points(PyObject* self) {
  return field<Sol::Finite>(self, [](const auto& s, const auto& v) -> PyResult {
    PyResult list = checked(PyList_New(0));
    if (!list) return list;
    for (const dio::Pair& p : v.points) {
      PyResult point = expr_ids_to_pylist(s.pool.get(), IdList{p[0], p[1]});
      if (!point) return point;
      // PyList_Append adds its own reference, so the one held by point is released at the end of
      // each turn.
      if (PyList_Append(list->get(), point->get()) < 0) return fail_pending();
    }
    return list;
  });
}

// Both Pell kinds carry a D, so this getter cannot use field, which serves a single alternative;
// it tries them in turn and gives None for the rest.
PyResult py_dioph_pell_d(PyObject* self) {
  return with_diophantine(self, [](const PyDiophantineSolution& s) -> PyResult {
    if (auto* f = std::get_if<Sol::PellFundamental>(&s.solution.value)) return expr(s, f->d);
    if (auto* g = std::get_if<Sol::PellGeneralized>(&s.solution.value)) return expr(s, g->d);
    return Ref::none();
  });
}

PyResult py_dioph_fundamental(PyObject* self) {
  return field<Sol::PellFundamental>(self, [](const auto& s, const auto& v) { return pair_tuple(s, v.fundamental); });
}

PyResult py_dioph_pell_n(PyObject* self) {
  return field<Sol::PellGeneralized>(self, [](const auto& s, const auto& v) { return expr(s, v.n); });
}

PyResult py_dioph_pell_particular(PyObject* self) {
  return field<Sol::PellGeneralized>(self, [](const auto& s, const auto& v) { return pair_tuple(s, v.particular); });
}

// Differs from the fundamental getter in the alternative it reads: the unit of a generalized
// equation is reported here, while fundamental stays None for it.
PyResult py_dioph_pell_unit(PyObject* self) {
  return field<Sol::PellGeneralized>(self, [](const auto& s, const auto& v) { return pair_tuple(s, v.unit); });
}

// Shows the kind alone, for example DiophantineSolution(kind="finite"); the values have to be read
// through the properties.
PyResult py_dioph_repr(PyObject* self) {
  return with_diophantine(self, [](const PyDiophantineSolution& s) {
    const std::string text = fmt::format("DiophantineSolution(kind=\"{}\")", s.solution.kind());
    return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  });
}

}  // namespace vantorel::py
