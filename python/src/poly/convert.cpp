/*
 * Turns core values and errors into Python objects and exceptions for the polynomial bindings.
 * Results come back as a PyResult, while the two error converters yield a PyErrValue for the
 * caller to raise.
 */
#include "poly/convert.hpp"

#include <string>

#include "errors/exceptions.hpp"
#include "errors/translate.hpp"

namespace vantorel::py::polyconv {

PyExpected<Shared<PyExprPool>> pool_of(PyObject* pool_object) { return extract_ref<PyExprPool>(pool_object); }

PyResult int_to_py(const BigInt& value) {
  // 2**63 - 1 still takes the direct route; 2**63 goes through the text "8000000000000000".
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
  // If no budget stop is pending, a Stopped error falls through to the general conversion at the
  // end.
  if (e.kind() == FactorError::Stopped)
    if (PyObject* stop = budget_exceeded_to_pyerr()) return PyErrValue::from_instance(stop);
  if (e.kind() == FactorError::ModulusNotPrime)
    return value_error("factor_univariate_mod_p: the modulus must be prime (factorisation modulo a composite "
                       "number is not defined here)");
  return PyErrValue::from_instance(to_pyerr(e));
}

}  // namespace vantorel::py::polyconv
