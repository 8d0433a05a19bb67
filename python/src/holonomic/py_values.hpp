#pragma once
// The plain Python values the summation certificates hand out: texts, flags
// and lists of texts.
#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "frame/error.hpp"

namespace vantorel::py {

inline PyResult text(std::string_view s) {
  return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
inline PyResult flag(bool b) { return checked(PyBool_FromLong(b ? 1 : 0)); }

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

}  // namespace vantorel::py
