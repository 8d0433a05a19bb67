#include "poly/convert.hpp"

#include <string>

#include "errors/exceptions.hpp"
#include "errors/translate.hpp"

namespace vantorel::py::polyconv {

PyExpected<Shared<PyExprPool>> pool_of(PyObject* pool_object) { return extract_ref<PyExprPool>(pool_object); }

PyErrValue pool_mismatch() { return PyErrValue::from_instance(pool_mismatch_error()); }

PyExpected<std::vector<Ref>> sequence_items(const Args& args, std::size_t i) {
  PyObject* seq = args[i];
  if (PyUnicode_Check(seq)) return fail(args.argument_error(i, type_error("Can't extract `str` to `Vec`")));
  if (!PySequence_Check(seq)) return fail(args.argument_error(i, py::conversion_error(seq, "Sequence")));
  const Py_ssize_t n = PySequence_Size(seq);
  if (n < 0) return fail_pending();
  std::vector<Ref> items;
  items.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) {
    Ref item = Ref::steal(PySequence_GetItem(seq, k));
    if (!item) return fail_pending();
    items.push_back(std::move(item));
  }
  return items;
}

PyExpected<IdList> expr_ids(const Args& args, std::size_t i, PyObject* pool_object) {
  auto items = sequence_items(args, i);
  if (!items) return fail(std::move(items.error()));
  IdList ids;
  ids.reserve(items->size());
  for (const Ref& item : *items) {
    auto e = extract_ref<PyExpr>(item.get());
    if (!e) return fail(args.argument_error(i, std::move(e.error())));
    if ((*e)->pool.get() != pool_object) return fail(pool_mismatch());
    ids.push_back((*e)->id);
  }
  return ids;
}

PyExpected<void> check_depth(const ExprPool& pool, ExprId id) {
  if (auto ok = pool.check_depth(id); !ok)
    return fail(PyErrValue::from_instance(depth_limit_to_pyerr(ok.error().depth, ok.error().limit)));
  return {};
}

PyResult int_to_py(const BigInt& value) {
  if (value.fits_i64()) return checked(PyLong_FromLongLong(value.to_i64()));
  const std::string hex = value.to_string(16);
  return checked(PyLong_FromString(hex.c_str(), nullptr, 16));
}

PyResult u64_to_py(std::uint64_t value) { return checked(PyLong_FromUnsignedLongLong(value)); }

PyResult text_to_py(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyResult bool_to_py(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

PyErrValue conversion_error(const PolyConversionError& e) { return PyErrValue::from_instance(to_pyerr(e)); }

PyErrValue factor_error(const FactorError& e) {
  if (e.kind() == FactorError::ModulusNotPrime)
    return value_error("factor_univariate_mod_p: the modulus must be prime (factorisation modulo a composite "
                       "number is not defined here)");
  return PyErrValue::from_instance(to_pyerr(e));
}

}  // namespace vantorel::py::polyconv
