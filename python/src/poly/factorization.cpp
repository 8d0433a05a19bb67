// The factorisation result classes and factor_univariate_mod_p.
#include <fmt/format.h>

#include "frame/call.hpp"
#include "poly/convert.hpp"
#include "poly/poly_classes.hpp"

namespace vantorel::py {
namespace {

using namespace polyconv;

// (first, multiplicity) pairs as a list of 2-tuples.
template <class Items, class First>
PyResult pair_list(const Items& items, First&& first) {
  // The list starts with empty slots that the loop fills in order. An early return drops it half
  // filled, which the list's own cleanup allows.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return fail_pending();
  Py_ssize_t i = 0;
  for (const auto& item : items) {
    // Both members are built before the tuple exists, so a failure in either leaves no raw tuple
    // pointer to clean up.
    PyResult a = first(item.first);
    if (!a) return a;
    PyResult b = u64_to_py(item.second);
    if (!b) return b;
    PyObject* tuple = PyTuple_New(2);
    if (!tuple) return fail_pending();
    // PyTuple_SetItem and PyList_SetItem take over the reference they are given, hence the
    // release() calls and the bare tuple pointer.
    PyTuple_SetItem(tuple, 0, a->release());
    PyTuple_SetItem(tuple, 1, b->release());
    PyList_SetItem(list.get(), i++, tuple);
  }
  return list;
}

// The status is the one entry that depends on the argument; the evidence, the method and
// lean_checked = False are the same for each result.
PyResult verification_dict(bool verified) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fail_pending();
  const auto set = [&](const char* key, PyResult value) -> bool {
    // PyDict_SetItemString takes its own reference, unlike the list and tuple setters, so value
    // keeps its reference and drops it on return.
    return value && PyDict_SetItemString(dict.get(), key, value->get()) == 0;
  };
  if (!set("status", text_to_py(verified ? "exactly_verified" : "unverified")) ||
      !set("evidence", text_to_py("factor_product")) ||
      !set("method", text_to_py("in_kernel_exact_reconstruction")) || !set("lean_checked", bool_to_py(false)))
    return fail_pending();
  return dict;
}

}  // namespace

PyResult py_unifact_unit(PyObject* self) {
  auto f = extract_ref<PyUniPolyFactorization>(self);
  if (!f) return fail(std::move(f.error()));
  return text_to_py((*f)->factorization.unit.to_string());
}

PyResult py_unifact_factor_list(PyObject* self, const Args&) {
  auto f = extract_ref<PyUniPolyFactorization>(self);
  if (!f) return fail(std::move(f.error()));
  // Factors (x - 1, 2) and (x + 2, 1) give a list of two tuples in that order, each with its own
  // copy of the polynomial. The unit is not in the list and has to be read separately.
  return pair_list((*f)->factorization.factors, [](const UniPoly& g) -> PyResult { return wrap(PyUniPoly{g}); });
}

PyResult py_unifact_verification(PyObject* self) {
  auto f = extract_ref<PyUniPolyFactorization>(self);
  if (!f) return fail(std::move(f.error()));
  // The check needs the polynomial that was factored, which is why the result object stores it
  // beside the factors. It is called on each read, not cached here.
  return verification_dict((*f)->factorization.verification((*f)->factored));
}

PyResult py_multifact_unit(PyObject* self) {
  auto f = extract_ref<PyMultiPolyFactorization>(self);
  if (!f) return fail(std::move(f.error()));
  return text_to_py((*f)->factorization.unit.to_string());
}

PyResult py_multifact_factor_list(PyObject* self, const Args&) {
  auto f = extract_ref<PyMultiPolyFactorization>(self);
  if (!f) return fail(std::move(f.error()));
  // The factors carry no pool: their text names the variables x0, x1, ...
  return pair_list((*f)->factorization.factor_list,
                   [](const MultiPoly& g) -> PyResult { return wrap(PyMultiPoly{g, Ref{}}); });
}

PyResult py_multifact_verification(PyObject* self) {
  auto f = extract_ref<PyMultiPolyFactorization>(self);
  if (!f) return fail(std::move(f.error()));
  return verification_dict((*f)->factorization.verification((*f)->factored));
}

PyResult py_modp_modulus(PyObject* self) {
  auto f = extract_ref<PyUniPolyFactorModP>(self);
  if (!f) return fail(std::move(f.error()));
  return u64_to_py((*f)->factorization.modulus);
}

PyResult py_modp_factor_list(PyObject* self, const Args&) {
  auto f = extract_ref<PyUniPolyFactorModP>(self);
  if (!f) return fail(std::move(f.error()));
  // A factor modulo p is a bare coefficient vector, so it becomes a list of ints in stored order,
  // not a polynomial object.
  return pair_list((*f)->factorization.factors, [](const std::vector<std::uint64_t>& coeffs) -> PyResult {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(coeffs.size())));
    if (!list) return fail_pending();
    for (std::size_t i = 0; i < coeffs.size(); ++i) {
      PyResult v = u64_to_py(coeffs[i]);
      if (!v) return v;
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), v->release());
    }
    return list;
  });
}

PyResult py_factor_univariate_mod_p(PyObject*, const Args& args) {
  auto items = sequence_arg(args, 0);
  if (!items) return fail(std::move(items.error()));
  // The coefficients are copied into plain integers first, so the factorisation can run without
  // the interpreter lock and touch no Python object.
  std::vector<std::int64_t> coeffs;
  coeffs.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    // Accepts ints and objects with __index__; a float such as 2.0 is refused, not truncated.
    Ref value = Ref::steal(PyNumber_Index((*items)[i].get()));
    if (!value) return fail(args.argument_error(0, PyErrValue::fetch()));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
    // An overflow is reported through the flag with no exception set, and the value is then -1 as
    // well, so the flag has to be tested before the -1 check below.
    if (overflow != 0)
      return fail(value_error(fmt::format("factor_univariate_mod_p: coefficient {} does not fit in 64 bits "
                                          "(|c| < 2**63 is required); reduce it modulo the prime first",
                                          i)));
    // -1 is also a valid coefficient, so it counts as a failure when an exception is pending.
    if (v == -1 && PyErr_Occurred()) return fail(args.argument_error(0, PyErrValue::fetch()));
    coeffs.push_back(v);
  }
  Ref index = Ref::steal(PyNumber_Index(args[1]));
  if (!index) return fail(args.argument_error(1, PyErrValue::fetch()));
  const unsigned long long modulus = PyLong_AsUnsignedLongLong(index.get());
  // The largest 64-bit value doubles as the error marker, so 2**64 - 1 itself passes through here
  // when no exception is set.
  if (modulus == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    // Both a negative modulus such as -7 and one of 2**64 or more raise OverflowError, and both
    // get the message below. Other errors keep their type and name the argument.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return fail(args.argument_error(1, PyErrValue::fetch()));
    PyErr_Clear();
    return fail(value_error("factor_univariate_mod_p: the modulus must be a prime below 2**64"));
  }
  // Without the interpreter lock, so a cancellation from another thread
  // reaches it.
  auto f = run_released([&] { return modular::factor_univariate_mod_p(coeffs, modulus); });
  // Primality is not tested in this function: a composite modulus comes back as ModulusNotPrime,
  // which factor_error turns into a ValueError.
  if (!f) return fail(factor_error(f.error()));
  return wrap(PyUniPolyFactorModP{std::move(*f)});
}

}  // namespace vantorel::py
