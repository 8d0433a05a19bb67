// The nt_* functions and DirichletChi: integers cross as decimal text.
#include <fmt/format.h>

#include <string>

#include "errors/translate.hpp"
#include "convert/arguments.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "poly/convert.hpp"
#include "poly/integer_tools.hpp"

namespace vantorel::py {
namespace {

using namespace polyconv;

// Argument i as decimal text for the engine: an int of any size, an object
// with __index__, or a str (the engine reads it as a decimal integer and
// refuses anything else with E-NT-001). Any other value (a float, None, an
// object) is refused with a TypeError naming the parameter and the type:
// its str() is no integer text.
PyExpected<std::string> integer_text(const Args& args, std::size_t i) {
  if (PyUnicode_Check(args[i])) {
    auto text = text_arg(args, i);
    if (!text) return fail(std::move(text.error()));
    return std::string(*text);
  }
  if (!PyLong_Check(args[i]) && !PyIndex_Check(args[i]))
    return fail(type_error(fmt::format("argument '{}': expected an int or a decimal str, got {}", args.name(i),
                                       py_type_name(args[i]))));
  // An int crosses through its digits in base 16, so the interpreter's limit
  // on decimal conversions (4300 digits) does not apply.
  auto v = integer_arg(args, i);
  if (!v) return fail(std::move(v.error()));
  return v->to_string(10);
}

PyErrValue nt_error(const NumberTheoryError& e) { return PyErrValue::from_instance(to_pyerr(e)); }

// The Python error of an engine that can also be stopped by a budget.
PyResult fail_or_stopped(const std::variant<NumberTheoryError, BudgetExceeded>& e) {
  if (auto* stop = std::get_if<BudgetExceeded>(&e))
    return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop)));
  return fail(nt_error(std::get<NumberTheoryError>(e)));
}

// Reads the integer-text arguments in signature order, then calls `engine`
// with them and converts its value with `out`.
template <std::size_t N, class Engine, class Out>
PyResult call_nt(const Args& args, const std::size_t (&slots)[N], Engine engine, Out out) {
  std::string texts[N];
  for (std::size_t k = 0; k < N; ++k) {
    auto t = integer_text(args, slots[k]);
    if (!t) return fail(std::move(t.error()));
    texts[k] = std::move(*t);
  }
  // The engines read only the texts: they run without the interpreter lock.
  auto r = run_released([&] {
    return [&]<std::size_t... I>(std::index_sequence<I...>) { return engine(texts[I]...); }(
        std::make_index_sequence<N>{});
  });
  if (!r) {
    if (PyObject* stop = budget_stop_behind_failure()) return fail(PyErrValue::from_instance(stop));
    return fail(nt_error(r.error()));
  }
  return out(*r);
}

PyResult int_result(int v) { return checked(PyLong_FromLong(v)); }
PyResult str_result(const std::string& v) { return text_to_py(v); }

}  // namespace

PyResult py_nt_isprime(PyObject*, const Args& args) {
  return call_nt(args, {0}, modular::isprime, bool_to_py);
}

PyResult py_nt_factorint(PyObject*, const Args& args) {
  auto text = integer_text(args, 0);
  if (!text) return fail(std::move(text.error()));
  // Without the interpreter lock, so a cancellation from another thread
  // reaches the factoring.
  auto r = run_released([&] { return modular::factorint(*text); });
  if (!r) return fail_or_stopped(r.error());
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(r->factors.size())));
  if (!list) return fail_pending();
  for (std::size_t i = 0; i < r->factors.size(); ++i) {
    PyObject* pair = Py_BuildValue("(sK)", r->factors[i].first.c_str(),
                                   static_cast<unsigned long long>(r->factors[i].second));
    if (!pair) return fail_pending();
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), pair);
  }
  return checked(Py_BuildValue("(iO)", r->sign, list.get()));
}

PyResult py_nt_nextprime(PyObject*, const Args& args) {
  auto proved = bool_arg(args, 1);
  if (!proved) return fail(std::move(proved.error()));
  return call_nt(args, {0}, [&](const std::string& n) { return modular::nextprime(n, *proved); }, str_result);
}

PyResult py_nt_totient(PyObject*, const Args& args) {
  return call_nt(args, {0}, modular::totient, str_result);
}

PyResult py_nt_jacobi(PyObject*, const Args& args) {
  return call_nt(args, {0, 1}, modular::jacobi, int_result);
}

PyResult py_nt_nthroot_mod(PyObject*, const Args& args) {
  auto a = integer_text(args, 0);
  if (!a) return fail(std::move(a.error()));
  auto k = u64_arg(args, 1);
  if (!k) return fail(std::move(k.error()));
  return call_nt(args, {2}, [&](const std::string& p) { return modular::nthroot_mod(*a, *k, p); },
                 str_result);
}

PyResult py_nt_discrete_log(PyObject*, const Args& args) {
  std::string texts[3];
  for (std::size_t i : {2, 1, 0}) {  // modulus first, then base, then residue
    auto t = integer_text(args, i);
    if (!t) return fail(std::move(t.error()));
    texts[i] = std::move(*t);
  }
  auto r = modular::discrete_log(texts[0], texts[1], texts[2]);
  if (r) return text_to_py(*r);
  return fail_or_stopped(r.error());
}

PyResult py_dirichlet_chi_new(PyTypeObject* type, const Args& args) {
  auto q = integer_text(args, 0);
  if (!q) return fail(std::move(q.error()));
  auto chi = DirichletChi::make(*q);
  if (!chi) {
    if (PyObject* stop = budget_stop_behind_failure()) return fail(PyErrValue::from_instance(stop));
    return fail(nt_error(chi.error()));
  }
  return create_object_of_type(PyDirichletChi{std::move(*chi)}, type);
}

PyResult py_dirichlet_chi_eval(PyObject* self, const Args& args) {
  auto chi = extract_ref<PyDirichletChi>(self);
  if (!chi) return fail(std::move(chi.error()));
  return call_nt(args, {0}, [&](const std::string& n) { return (*chi)->chi.eval(n); }, int_result);
}

PyResult py_dirichlet_chi_conductor(PyObject* self) {
  auto chi = extract_ref<PyDirichletChi>(self);
  if (!chi) return fail(std::move(chi.error()));
  return text_to_py((*chi)->chi.conductor());
}

PyResult py_dirichlet_chi_repr(PyObject* self) {
  auto chi = extract_ref<PyDirichletChi>(self);
  if (!chi) return fail(std::move(chi.error()));
  return text_to_py(fmt::format("DirichletChi({})", (*chi)->chi.conductor()));
}

}  // namespace vantorel::py
