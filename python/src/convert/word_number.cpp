// Python ints and Fractions read straight into machine words: the common
// entries of a matrix or a coefficient list cost a type check and two word
// reads, no temporary big integer, no attribute lookup that raises.
#include <cstdint>
#include <numeric>

#include "convert/convert.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {
namespace {

// An int read as a word; nullopt when it does not fit (or on an error, left pending).
std::optional<std::int64_t> int_word(PyObject* integer, bool& failed) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(integer, &overflow);
  if (overflow) return std::nullopt;
  if (v == -1 && PyErr_Occurred()) {
    failed = true;
    return std::nullopt;
  }
  return static_cast<std::int64_t>(v);
}

// fractions.Fraction itself (not a subclass, whose numerator may be
// computed differently), and the names of its two slots. Looked up once:
// the module is imported on the first value that is not an int.
struct FractionType {
  PyObject* type = nullptr;
  PyObject* num_name = nullptr;
  PyObject* den_name = nullptr;
};

const FractionType* fraction_type() {
  static FractionType known = [] {
    FractionType t;
    Ref module = Ref::steal(PyImport_ImportModule("fractions"));
    Ref cls = module ? Ref::steal(PyObject_GetAttrString(module.get(), "Fraction")) : Ref();
    if (!cls || !PyType_Check(cls.get())) {
      PyErr_Clear();
      return t;
    }
    t.type = cls.release();  // kept for the process, as the module keeps it
    t.num_name = PyUnicode_InternFromString("_numerator");
    t.den_name = PyUnicode_InternFromString("_denominator");
    if (!t.num_name || !t.den_name) {
      PyErr_Clear();
      t.type = nullptr;
    }
    return t;
  }();
  return known.type ? &known : nullptr;
}

// A slot of a Fraction as a word; nullopt when it is missing, not an int or too wide.
std::optional<std::int64_t> slot_word(PyObject* value, PyObject* name, bool& failed) {
  Ref part = Ref::steal(PyObject_GetAttr(value, name));
  if (!part) {
    PyErr_Clear();
    return std::nullopt;
  }
  if (!PyLong_Check(part.get())) return std::nullopt;
  return int_word(part.get(), failed);
}

}  // namespace

PyObject* fraction_class() {
  const FractionType* t = fraction_type();
  return t ? t->type : nullptr;
}

PyExpected<std::optional<WordRatio>> py_word_number(PyObject* value) {
  using Result = std::optional<WordRatio>;
  bool failed = false;
  // bool is an int here as everywhere else in the conversions.
  if (PyLong_Check(value)) {
    const auto v = int_word(value, failed);
    if (failed) return fail_pending();
    return v ? Result(WordRatio{*v, 1}) : Result();
  }
  const FractionType* fraction = fraction_type();
  if (!fraction || Py_TYPE(value) != reinterpret_cast<PyTypeObject*>(fraction->type)) return Result();
  const auto num = slot_word(value, fraction->num_name, failed);
  const auto den = num ? slot_word(value, fraction->den_name, failed) : std::nullopt;
  if (failed) return fail_pending();
  // A zero or negative denominator, or a part whose negation overflows,
  // takes the general route (and its errors); lowest terms are checked,
  // not assumed, since a Fraction can be made without normalising.
  if (!num || !den || *den <= 0 || *num == INT64_MIN) return Result();
  const std::int64_t g = std::gcd(*num, *den);
  return Result(WordRatio{*num / g, *den / g});
}

}  // namespace vantorel::py
