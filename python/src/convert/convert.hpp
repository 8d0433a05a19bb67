#pragma once
// Conversion between Python values and expressions of one pool.
//
// Every binding that takes numbers or expressions from Python goes through
// these routines, so the rules (which Python types count as numbers, how an
// Expr of another pool is refused, how big integers travel) are the same
// everywhere. All of them need the interpreter lock and never release it;
// nothing is interned before a conversion has succeeded.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "frame/error.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::py {

inline constexpr std::uint32_t kMaxPrecisionBits = 16777216;  // 2^24

// ---- numbers -------------------------------------------------------------------

// A Python value as an integer: an int (or anything with __index__) exactly,
// whatever its size; a str read as a base-10 integer (sign, digits, white
// space anywhere, underscores after the first digit), OverflowError "integer
// literal out of range or invalid: {}" when that fails; any other value
// (None, a float, an object) TypeError "expected an integer, got <type>".
PyExpected<BigInt> py_int_to_integer(PyObject* value);

// A new Python int of any size (it travels in base 16: the interpreter
// refuses decimal texts of more than a few thousand digits).
PyResult bigint_to_py(const BigInt& value);
// A new int when the denominator is 1, else a fractions.Fraction.
PyResult rational_to_py(const BigRat& value);
// A new fractions.Fraction, whatever the denominator.
PyResult fraction_to_py(const BigRat& value);

// A Python value as an exact rational, tried in this order: an int (or
// __index__) fitting 64 signed bits; a tuple (p, q) of two such ints; an
// object with `numerator` and `denominator` (a big int, a Fraction; ints of
// any size are read exactly, other parts by their str() in base 10); else
// its str() read as a base-10 integer. ZeroDivisionError "Fps coefficient
// denominator is zero", TypeError "invalid numerator: {}" / "invalid
// denominator: {}" / "cannot coerce {} to a rational" (so 0.5 and "1/2" are
// refused, "12" is 12).
PyExpected<BigRat> py_coerce_rational(PyObject* value);

// The value as a pool number when it is one: a float, an int, an object with
// __index__, a fraction-like object (int numerator and denominator), a
// Decimal, or anything with a float conversion. nullopt: not a number.
PyExpected<std::optional<ExprId>> py_to_rational(ExprPool& pool, PyObject* value);

// A number in lowest terms with both parts in machine words (den > 0).
struct WordRatio {
  std::int64_t num, den;
};

// An int (bool included) or an exact fractions.Fraction whose parts fit
// 64 signed bits, read without building a big integer; nullopt for every
// other value and for wider parts, which take py_to_rational's route.
PyExpected<std::optional<WordRatio>> py_word_number(PyObject* value);
// fractions.Fraction, looked up once and kept for the process (borrowed);
// null when the module cannot give it.
PyObject* fraction_class();
// Its Integer or Rational node.
ExprId word_number_node(ExprPool& pool, WordRatio q);

// ---- pools ----------------------------------------------------------------------
// (Reading Expr, DerivedResult and number arguments as ids of a pool needs the
// classes: classes/expr_args.hpp.)

// The PoolError raised when expressions of two pools meet.
PyErrValue pool_mismatch();

// ---- small arguments -------------------------------------------------------------

// ValueError "precision must be between 1 and 16777216 bits (got {})".
PyExpected<std::uint32_t> check_precision_bits(std::uint64_t bits);

// A text as a double-quoted literal with escapes, for error messages that
// repeat what the caller passed.
std::string quoted_literal(std::string_view text);

// "module.qualname" of the object's type, "<unknown>" when unreadable.
std::string py_type_name(PyObject* obj);

}  // namespace vantorel::py
