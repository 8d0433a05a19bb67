/*
 * Gives Python the kernel's domains as small objects with a name, a word and a number. kTexts,
 * indexed by the enumerator's value, supplies both texts, so its order must match the enumeration.
 * The factories create the member objects, and domain_to_py finds them again on the class; the
 * slot functions unwrap the value with value_of before they print, convert or compare it.
 */
#include "classes/domain.hpp"

#include <array>
#include <string>

#include "frame/object.hpp"

namespace vantorel::py {
namespace {

struct DomainText {
  const char* member;  // the class attribute and the repr's name
  const char* word;    // str()
};
// In the kernel's order, which is also each member's number.
constexpr std::array<DomainText, kDomainCount> kTexts{{
    {"Real", "real"},
    {"Complex", "complex"},
    {"Integer", "integer"},
    {"Positive", "positive"},
    {"NonNegative", "nonneg"},
    {"NonZero", "nonzero"},
}};

const DomainText& text_of(Domain d) { return kTexts[static_cast<std::size_t>(d)]; }

PyExpected<Domain> value_of(PyObject* self) {
  auto d = extract_ref<PyDomain>(self);
  if (!d) return fail(std::move(d.error()));
  return (*d)->value;
}

PyResult member(Domain d) { return create_object(PyDomain{d}); }

}  // namespace

PyResult py_domain_real() { return member(Domain::Real); }
PyResult py_domain_complex() { return member(Domain::Complex); }
PyResult py_domain_integer() { return member(Domain::Integer); }
PyResult py_domain_positive() { return member(Domain::Positive); }
PyResult py_domain_nonnegative() { return member(Domain::NonNegative); }
PyResult py_domain_nonzero() { return member(Domain::NonZero); }

// Reads the member from the class instead of creating another object, so each member text must
// name a class attribute; a mismatch fails with the lookup's error.
PyResult domain_to_py(Domain d) {
  return checked(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type_object<PyDomain>()),
                                        text_of(d).member));
}

PyResult py_domain_repr(PyObject* self) {
  auto d = value_of(self);
  if (!d) return fail(std::move(d.error()));
  const std::string text = std::string("Domain.") + text_of(*d).member;
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyResult py_domain_str(PyObject* self) {
  auto d = value_of(self);
  if (!d) return fail(std::move(d.error()));
  return checked(PyUnicode_FromString(text_of(*d).word));
}

PyResult py_domain_int(PyObject* self) {
  auto d = value_of(self);
  if (!d) return fail(std::move(d.error()));
  return checked(PyLong_FromLong(static_cast<long>(*d)));
}

PyResult py_domain_compare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) return Ref::borrow(Py_NotImplemented);
  auto d = value_of(self);
  if (!d) return fail(std::move(d.error()));
  const long long mine = static_cast<long long>(*d);
  long long theirs = 0;
  // First as an integer (an int, a bool, anything with __index__) ...
  const long long as_int = PyLong_AsLongLong(other);
  // The value -1 is both a valid integer and the error mark, so the pending exception decides.
  // Integer, third in kTexts, thus equals the int 2.
  if (!(as_int == -1 && PyErr_Occurred())) {
    theirs = as_int;
  } else {
    // An int too large for long long also lands here; its overflow error is cleared and, being no
    // Domain, it gives NotImplemented.
    PyErr_Clear();
    // ... then as a Domain.
    if (!is_instance_of(other, type_object<PyDomain>())) return Ref::borrow(Py_NotImplemented);
    auto o = value_of(other);
    if (!o) return fail(std::move(o.error()));
    theirs = static_cast<long long>(*o);
  }
  const bool equal = mine == theirs;
  // For != with equal numbers, the left comparison is false and equal is true, so the answer is
  // False.
  return Ref::borrow((op == Py_EQ) == equal ? Py_True : Py_False);
}

}  // namespace vantorel::py
