// The exact-rational coercion of the power-series and parametric bindings.
#include <fmt/format.h>

#include "convert/convert.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {
namespace {

constexpr const char* kZeroDenominator = "Fps coefficient denominator is zero";

// An int (bool, __index__) that fits 64 signed bits; nullopt otherwise.
PyExpected<std::optional<long long>> small_int(PyObject* obj) {
  // An empty optional means "try the next rule", not an error; only an exception raised by
  // __index__ or the conversion is a failure.
  if (!PyIndex_Check(obj)) return std::optional<long long>();
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return fail_pending();
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // An int beyond 64 bits is not refused here: py_coerce_rational then picks it up through its
  // numerator and denominator attributes.
  if (overflow != 0) return std::optional<long long>();
  if (v == -1 && PyErr_Occurred()) return fail_pending();
  return std::optional<long long>(v);
}

PyExpected<std::string> str_of(PyObject* obj) {
  Ref text = Ref::steal(PyObject_Str(obj));
  if (!text) return fail_pending();
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (!data) return fail_pending();
  // The bytes belong to `text`, which is released on return, so they are copied.
  return std::string(data, static_cast<std::size_t>(size));
}

// An int of any size exactly; anything else by its str() in base 10.
PyExpected<std::optional<BigInt>> integer_part(PyObject* part, std::string& text) {
  // `text` is filled only on the str() route. That is the one route that can yield nullopt, so the
  // caller's "invalid ..." message has the text it quotes.
  if (PyLong_Check(part)) {
    auto v = py_int_to_integer(part);
    if (!v) return fail(std::move(v.error()));
    return std::optional<BigInt>(std::move(*v));
  }
  auto s = str_of(part);
  if (!s) return fail(std::move(s.error()));
  text = std::move(*s);
  return BigInt::parse(text, 10);
}

PyExpected<BigRat> quotient(BigInt num, BigInt den) {
  // Tested before BigRat is built, so a zero denominator becomes ZeroDivisionError for tuples and
  // for fraction-like objects alike.
  if (den.is_zero()) return fail(zero_division_error(kZeroDenominator));
  return BigRat(std::move(num), std::move(den));
}

}  // namespace

PyExpected<BigRat> py_coerce_rational(PyObject* value) {
  auto whole = small_int(value);
  if (!whole) return fail(std::move(whole.error()));
  // Settles plain ints and bools: 7 becomes 7/1 and True becomes 1/1.
  if (*whole) return BigRat(BigInt::from_i64(**whole), BigInt(1));

  if (PyTuple_Check(value) && PyTuple_Size(value) == 2) {
    auto p = small_int(PyTuple_GetItem(value, 0));
    if (!p) return fail(std::move(p.error()));
    auto q = small_int(PyTuple_GetItem(value, 1));
    if (!q) return fail(std::move(q.error()));
    // (3, 4) gives 3/4. If either part is not a 64-bit int, as in (1, 2.5), the tuple falls
    // through to the rules below, where its str() does not parse and TypeError follows.
    if (*p && *q) return quotient(BigInt::from_i64(**p), BigInt::from_i64(**q));
  }

  // Must come before the str() rule: the str() of a Fraction, such as "1/2", is not a base-10
  // integer.
  if (PyObject_HasAttrString(value, "numerator") && PyObject_HasAttrString(value, "denominator")) {
    Ref num_obj = Ref::steal(PyObject_GetAttrString(value, "numerator"));
    if (!num_obj) return fail_pending();
    Ref den_obj = Ref::steal(PyObject_GetAttrString(value, "denominator"));
    if (!den_obj) return fail_pending();
    std::string text;
    auto num = integer_part(num_obj.get(), text);
    if (!num) return fail(std::move(num.error()));
    if (!*num) return fail(type_error(fmt::format("invalid numerator: {}", text)));
    auto den = integer_part(den_obj.get(), text);
    if (!den) return fail(std::move(den.error()));
    if (!*den) return fail(type_error(fmt::format("invalid denominator: {}", text)));
    return quotient(std::move(**num), std::move(**den));
  }

  auto text = str_of(value);
  if (!text) return fail(std::move(text.error()));
  // "12" becomes 12/1, while 0.5 arrives as the text "0.5" and is refused.
  auto parsed = BigInt::parse(*text, 10);
  if (!parsed) return fail(type_error(fmt::format("cannot coerce {} to a rational", *text)));
  return BigRat(std::move(*parsed), BigInt(1));
}

}  // namespace vantorel::py
