// The Enclosure class.
#include <array>
#include <charconv>
#include <string>

#include <fmt/format.h>

#include "convert/arguments.hpp"
#include "frame/object.hpp"
#include "validated/validated.hpp"

namespace vantorel::py {
namespace {

// Gives Python read access to a finished enclosure: the functions unwrap `self` through one
// helper, read the stored ends and counters, and build a Python object from them. Nothing here
// runs an engine or changes the enclosure, so the calls may come in any order.
PyExpected<Shared<PyEnclosure>> enclosure(PyObject* self) { return extract_ref<PyEnclosure>(self); }

template <class F>
PyResult enclosure_field(PyObject* self, F&& f) {
  auto e = enclosure(self);
  if (!e) return fail(std::move(e.error()));
  return f(**e);
}

PyResult float_value(double v) { return checked(PyFloat_FromDouble(v)); }

// The shortest decimal that reads back to the same double, without an
// exponent and without a trailing ".0": 1, 0.5, 0.000000001, inf, -inf.
std::string plain_decimal(double v) {
  // 512 characters hold any double in fixed notation, so the error code goes unchecked: the
  // largest has 309 integer digits, and the smallest ones need a little over 320 places after the
  // point.
  std::array<char, 512> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

}  // namespace

PyResult py_enclosure_lower(PyObject* self) {
  return enclosure_field(self, [](const PyEnclosure& e) { return float_value(e.lower); });
}
PyResult py_enclosure_upper(PyObject* self) {
  return enclosure_field(self, [](const PyEnclosure& e) { return float_value(e.upper); });
}
// Computed on request, not stored: [0.5, 2] gives 1.5, and one infinite end gives inf.
PyResult py_enclosure_width(PyObject* self) {
  return enclosure_field(self, [](const PyEnclosure& e) { return float_value(e.upper - e.lower); });
}
PyResult py_enclosure_budget_exhausted(PyObject* self) {
  return enclosure_field(self, [](const PyEnclosure& e) -> PyResult { return Ref::borrow(e.budget_exhausted ? Py_True : Py_False); });
}
PyResult py_enclosure_subdivisions(PyObject* self) {
  return enclosure_field(self, [](const PyEnclosure& e) { return checked(PyLong_FromUnsignedLongLong(e.subdivisions)); });
}

// Both ends count as inside: for [1, 2], 2 gives True and 2.5 gives False. A NaN fails both
// comparisons and so gives False.
PyResult py_enclosure_contains(PyObject* self, const Args& args) {
  auto v = float_arg(args, 0);
  if (!v) return fail(std::move(v.error()));
  return enclosure_field(self, [&](const PyEnclosure& e) -> PyResult {
    return Ref::borrow(e.lower <= *v && *v <= e.upper ? Py_True : Py_False);
  });
}

PyResult py_enclosure_repr(PyObject* self) {
  return enclosure_field(self, [](const PyEnclosure& e) {
    // The flag is spelled in lower case, unlike Python's True and False, for example
    // Enclosure([0.5, 2], budget_exhausted=false, subdivisions=3).
    const std::string text = fmt::format("Enclosure([{}, {}], budget_exhausted={}, subdivisions={})",
                                         plain_decimal(e.lower), plain_decimal(e.upper),
                                         e.budget_exhausted ? "true" : "false", e.subdivisions);
    return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  });
}

}  // namespace vantorel::py
