#pragma once
// The plain Python values the summation certificates hand out (texts, flags,
// lists of texts, optional ints) and the q-engines' refusals.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classes/expr_pool.hpp"
#include "core/holonomic/qzeil/errors.hpp"
#include "core/kernel/display.hpp"
#include "errors/translate.hpp"
#include "frame/error.hpp"
#include "frame/object.hpp"

namespace vantorel::py {

inline PyResult text(std::string_view s) {
  return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
inline PyResult flag(bool b) { return checked(PyBool_FromLong(b ? 1 : 0)); }
// None, or the int.
inline PyResult optional_int(const std::optional<std::int64_t>& v) {
  if (!v) return none();
  return checked(PyLong_FromLongLong(*v));
}

// A q-engine refusal, or the budget stop it came from.
inline PyResult engine_error(const QHolonomicError& e) {
  if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
  return fail(PyErrValue::from_instance(to_pyerr(e)));
}

inline PyResult texts_to_pylist(const std::vector<std::string>& texts) {
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (const std::string& t : texts) {
    PyResult s = text(t);
    if (!s) return s;
    if (PyList_Append(list->get(), s->get()) < 0) return fail_pending();
  }
  return list;
}

// f(certificate) for `self`, a certificate object of class Cert.
template <class Cert, class F>
PyResult with_cert(PyObject* self, F&& f) {
  auto c = extract_ref<Cert>(self);
  if (!c) return fail(std::move(c.error()));
  return f(**c);
}

// f(certificate, the pool its expressions live in).
template <class Cert, class F>
PyResult with_cert_pool(PyObject* self, F&& f) {
  return with_cert<Cert>(self, [&](const Cert& c) -> PyResult {
    auto pool = borrow_pool(c.pool.get());
    if (!pool) return fail(std::move(pool.error()));
    return f(c, core(*pool));
  });
}

// The texts of `ids`, separated by ", ".
template <class Ids>
std::string joined_texts(const ExprPool& pool, const Ids& ids) {
  std::string out;
  for (ExprId a : ids) out += (out.empty() ? "" : ", ") + to_text(pool, a);
  return out;
}

}  // namespace vantorel::py
