/*
 * Answers Python queries about a primitive registry held inside the receiver. Name arguments are
 * first turned into UTF-8 views, then with_registry unpacks the receiver and runs the query on a
 * const registry. Both the single lookup and the coverage report turn capability bits into dict
 * entries through set_capabilities, so their keys agree. A failed Python call returns at once, and
 * the Ref objects release whatever had been built up to then.
 */
#include "primitive/primitive_registry.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "frame/object.hpp"

namespace vantorel::py {
namespace {

PyResult to_str(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// The view points into the UTF-8 buffer cached in the str object, so it stays valid only as long
// as that argument does. Callers use it within the same call and do not store it. A str that has
// no UTF-8 form, such as one with a lone surrogate, leaves a pending exception, which is passed
// on.
PyExpected<std::string_view> name_arg(const Args& args, std::size_t i) {
  PyObject* obj = args[i];
  if (!PyUnicode_Check(obj)) return fail(args.argument_error(i, conversion_error(obj, "PyString")));
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &n);
  if (!utf8) return fail_pending();
  return std::string_view(utf8, static_cast<std::size_t>(n));
}

// The eight capability keys of `bits` set into `dict`.
PyExpected<void> set_capabilities(PyObject* dict, std::uint32_t bits) {
  // Each key is written, as False when its bit is clear, so callers need not test for missing
  // keys. With bits equal to 5, the keys whose bit is 1 or 4 become True. The dict takes its own
  // reference to the flag.
  for (const CapabilityInfo& c : kCapabilities) {
    PyObject* flag = (bits & c.bit) ? Py_True : Py_False;
    if (PyDict_SetItemString(dict, std::string(c.key).c_str(), flag) < 0) return fail_pending();
  }
  return {};
}

// f receives a reference into the receiver, which stays extracted until f returns.
template <class F>
PyResult with_registry(PyObject* self, F&& f) {
  auto r = extract_ref<PyPrimitiveRegistry>(self);
  if (!r) return fail(std::move(r.error()));
  return f((*r)->registry);
}

}  // namespace

PyResult py_registry_new(PyTypeObject* type, const Args&) {
  return emplace_object<PyPrimitiveRegistry>(type, PyPrimitiveRegistry{PrimitiveRegistry::default_registry()});
}

PyResult py_registry_default(PyObject*, const Args&) {
  return create_object(PyPrimitiveRegistry{PrimitiveRegistry::default_registry()});
}

PyResult py_registry_is_registered(PyObject* self, const Args& args) {
  auto name = name_arg(args, 0);
  if (!name) return fail(std::move(name.error()));
  return with_registry(self, [&](const PrimitiveRegistry& r) -> PyResult {
    return Ref::borrow(r.contains(*name) ? Py_True : Py_False);
  });
}

PyResult py_registry_capabilities(PyObject* self, const Args& args) {
  auto name = name_arg(args, 0);
  if (!name) return fail(std::move(name.error()));
  return with_registry(self, [&](const PrimitiveRegistry& r) -> PyResult {
    PyResult dict = checked(PyDict_New());
    if (!dict) return dict;
    // The name needs no separate check: an unregistered one gives a full dict of False values, and
    // is_registered tells it apart from a primitive without capabilities.
    if (auto ok = set_capabilities(dict->get(), r.capabilities(*name)); !ok) return fail(std::move(ok.error()));
    return dict;
  });
}

PyResult py_registry_coverage_report(PyObject* self, const Args&) {
  return with_registry(self, [&](const PrimitiveRegistry& r) -> PyResult {
    PyResult list = checked(PyList_New(0));
    if (!list) return list;
    for (const auto& [name, bits] : r.entries()) {
      PyResult dict = checked(PyDict_New());
      if (!dict) return dict;
      PyResult text = to_str(name);
      if (!text) return text;
      if (PyDict_SetItemString(dict->get(), "name", text->get()) < 0) return fail_pending();
      if (auto ok = set_capabilities(dict->get(), bits); !ok) return fail(std::move(ok.error()));
      // PyList_Append adds a reference of its own, unlike PyList_SetItem, so the dict is not
      // released from its Ref here.
      if (PyList_Append(list->get(), dict->get()) < 0) return fail_pending();
    }
    return list;
  });
}

PyResult py_registry_coverage_report_markdown(PyObject* self, const Args&) {
  return with_registry(self, [&](const PrimitiveRegistry& r) -> PyResult {
    return to_str(PrimitiveRegistry::coverage_report_markdown(r.entries()));
  });
}

PyResult py_registry_repr(PyObject* self) {
  return with_registry(self, [&](const PrimitiveRegistry& r) -> PyResult {
    return to_str(fmt::format("PrimitiveRegistry({} primitives)", r.size()));
  });
}

}  // namespace vantorel::py
