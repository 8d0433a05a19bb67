// Python integers, fractions and other numbers to pool numbers, and back.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "convert/convert.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::py {
namespace {

PyExpected<std::string_view> utf8_of(PyObject* str) {
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(str, &n);
  if (!utf8) return fail_pending();
  return std::string_view(utf8, static_cast<std::size_t>(n));
}

PyErrValue invalid_literal(std::string_view text) {
  return overflow_error(fmt::format("integer literal out of range or invalid: {}", text));
}

// An exact Python int (already checked to be one) as a BigInt. Small values
// take the machine route; the rest travel as base-16 text, which the
// interpreter writes in linear time and without a digit limit.
PyExpected<BigInt> exact_int(PyObject* integer) {
  int overflow = 0;
  const long long small = PyLong_AsLongLongAndOverflow(integer, &overflow);
  if (small == -1 && PyErr_Occurred()) return fail_pending();
  if (!overflow) return BigInt::from_i64(small);
  Ref hex = Ref::steal(PyNumber_ToBase(integer, 16));
  if (!hex) return fail_pending();
  auto text = utf8_of(hex.get());
  if (!text) return fail(std::move(text.error()));
  const bool negative = text->front() == '-';
  // "0x…" or "-0x…"
  std::string digits = std::string(negative ? "-" : "") + std::string(text->substr(negative ? 3 : 2));
  auto value = BigInt::parse(digits, 16);
  if (!value) return fail(invalid_literal(*text));
  return std::move(*value);
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A base-10 integer literal: one optional sign before the first digit, white
// space anywhere, underscores after the first digit.
std::optional<BigInt> parse_decimal(std::string_view text) {
  std::string digits;
  bool sign_seen = false;
  bool digit_seen = false;
  for (char c : text) {
    if (is_ascii_space(c)) continue;
    if (c == '+' || c == '-') {
      if (sign_seen || digit_seen) return std::nullopt;
      sign_seen = true;
      if (c == '-') digits += '-';
    } else if (c == '_') {
      if (!digit_seen) return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      digit_seen = true;
      digits += c;
    } else {
      return std::nullopt;
    }
  }
  if (!digit_seen) return std::nullopt;
  return BigInt::parse(digits, 10);
}

// The interned number for a numerator/denominator pair, in lowest terms;
// an Integer node when the reduced denominator is 1.
PyExpected<ExprId> ratio_node(ExprPool& pool, PyObject* num, PyObject* den) {
  auto n = py_int_to_integer(num);
  if (!n) return fail(std::move(n.error()));
  auto d = py_int_to_integer(den);
  if (!d) return fail(std::move(d.error()));
  if (d->is_zero()) return fail(zero_division_error("rational with a zero denominator"));
  BigRat q(std::move(*n), std::move(*d));
  if (q.den_is_one()) return pool.integer_big(q.num());
  return pool.rational_big(q.num(), q.den());
}

// An attribute, or null with the lookup error dropped.
Ref optional_attr(PyObject* obj, const char* name) {
  Ref attr = Ref::steal(PyObject_GetAttrString(obj, name));
  if (!attr) PyErr_Clear();
  return attr;
}

}  // namespace

PyExpected<BigInt> py_int_to_integer(PyObject* value) {
  if (PyLong_Check(value)) return exact_int(value);
  if (PyIndex_Check(value)) {
    Ref index = Ref::steal(PyNumber_Index(value));
    if (!index) return fail_pending();
    return exact_int(index.get());
  }
  // Only a text is read as a decimal literal; any other object's str() is
  // not an integer (None, object(), 1.5), so it is a type error.
  if (!PyUnicode_Check(value))
    return fail(type_error(fmt::format("expected an integer, got {}", py_type_name(value))));
  auto text = utf8_of(value);
  if (!text) return fail(std::move(text.error()));
  auto parsed = parse_decimal(*text);
  if (!parsed) return fail(invalid_literal(*text));
  return std::move(*parsed);
}

PyResult bigint_to_py(const BigInt& value) {
  if (value.fits_i64()) return checked(PyLong_FromLongLong(value.to_i64()));
  const std::string hex = value.to_string(16);
  return checked(PyLong_FromString(hex.c_str(), nullptr, 16));
}

PyResult rational_to_py(const BigRat& value) {
  if (value.den_is_one()) return bigint_to_py(value.num());
  return fraction_to_py(value);
}

PyResult fraction_to_py(const BigRat& value) {
  // Numerator and denominator as ints, not as one "n/d" text: the
  // interpreter refuses long decimal texts.
  auto num = bigint_to_py(value.num());
  if (!num) return num;
  auto den = bigint_to_py(value.den());
  if (!den) return den;
  PyObject* fraction = fraction_class();
  if (!fraction) return fail(runtime_error("fractions.Fraction is not available"));
  return checked(PyObject_CallFunctionObjArgs(fraction, num->get(), den->get(), nullptr));
}

ExprId word_number_node(ExprPool& pool, WordRatio q) {
  return q.den == 1 ? pool.integer_i64(q.num) : pool.word_rational(q.num, q.den);
}

PyExpected<std::optional<ExprId>> py_to_rational(ExprPool& pool, PyObject* value) {
  using Result = std::optional<ExprId>;
  // 0. an int or a Fraction of word-sized parts, the common case
  auto word = py_word_number(value);
  if (!word) return fail(std::move(word.error()));
  if (*word) return Result(word_number_node(pool, **word));
  // 1. float
  if (PyFloat_Check(value)) {
    const double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) return fail_pending();
    return Result(pool.float_(d, 53));
  }
  // 2. int (bool included)
  if (PyLong_Check(value)) {
    auto n = exact_int(value);
    if (!n) return fail(std::move(n.error()));
    return Result(pool.integer_big(std::move(*n)));
  }
  // 3. __index__
  if (Ref index = optional_attr(value, "__index__")) {
    Ref result = Ref::steal(PyObject_CallNoArgs(index.get()));
    if (result) {
      auto n = py_int_to_integer(result.get());
      if (!n) return fail(std::move(n.error()));
      return Result(pool.integer_big(std::move(*n)));
    }
    PyErr_Clear();
  }
  // 4 and 5. numerator/denominator, or the ratio of a Decimal
  Ref num = optional_attr(value, "numerator");
  Ref den = num ? optional_attr(value, "denominator") : Ref();
  if (!num || !den) {
    num = Ref();
    den = Ref();
    Ref decimal = Ref::steal(PyImport_ImportModule("decimal"));
    if (!decimal) return fail_pending();
    Ref decimal_class = Ref::steal(PyObject_GetAttrString(decimal.get(), "Decimal"));
    if (!decimal_class) return fail_pending();
    const int is_decimal = PyObject_IsInstance(value, decimal_class.get());
    if (is_decimal < 0) return fail_pending();
    if (is_decimal) {
      Ref pair = Ref::steal(PyObject_CallMethod(value, "as_integer_ratio", nullptr));
      if (pair && PyTuple_Check(pair.get()) && PyTuple_Size(pair.get()) == 2) {
        num = Ref::borrow(PyTuple_GetItem(pair.get(), 0));
        den = Ref::borrow(PyTuple_GetItem(pair.get(), 1));
      } else {
        PyErr_Clear();  // NaN and infinities have no ratio: their float conversion follows
      }
    }
  }
  // 6. an exact ratio of two ints
  if (num && den && PyLong_Check(num.get()) && PyLong_Check(den.get())) {
    auto id = ratio_node(pool, num.get(), den.get());
    if (!id) return fail(std::move(id.error()));
    return Result(*id);
  }
  // 7. the float protocol
  const double d = PyFloat_AsDouble(value);
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return Result();
  }
  return Result(pool.float_(d, 53));
}

PyExpected<std::uint32_t> check_precision_bits(std::uint64_t bits) {
  if (bits < 1 || bits > kMaxPrecisionBits) {
    return fail(value_error(
        fmt::format("precision must be between 1 and {} bits (got {})", kMaxPrecisionBits, bits)));
  }
  return static_cast<std::uint32_t>(bits);
}

}  // namespace vantorel::py
