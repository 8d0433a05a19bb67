/*
 * Implements what Python can do with an ArbBall: construction, views as doubles, containment
 * tests, elementary functions and arithmetic. An operation copies the operands' balls out of their
 * Python objects, hands the copies to the engine and wraps the outcome in a new object through
 * ball_to_py, while the views and tests read the ball in place. The helpers unary, partial and
 * binary hold this path, so an operation adds just its engine call and, where the result may be
 * undefined, the exception to raise.
 */
#include "eval/arb_ball.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "convert/convert.hpp"
#include "convert/arguments.hpp"

namespace vantorel::py {
namespace {

PyExpected<ArbBall> ball_of(PyObject* obj) {
  auto b = extract_ref<PyArbBall>(obj);
  if (!b) return fail(std::move(b.error()));
  return (*b)->ball;  // a copy: the kernel operations consume their operands
}

PyResult float_result(double v) { return checked(PyFloat_FromDouble(v)); }

// For functions with a ball result for every input; those that can have none go through `partial`.
template <class F>
PyResult unary(PyObject* self, F&& f) {
  auto b = ball_of(self);
  if (!b) return fail(std::move(b.error()));
  return ball_to_py(f(*b));
}

// An empty optional from `f` means the function has no value on this ball and becomes a ValueError
// with `message`.
template <class F>
PyResult partial(PyObject* self, F&& f, const char* message) {
  auto b = ball_of(self);
  if (!b) return fail(std::move(b.error()));
  std::optional<ArbBall> r = f(*b);
  if (!r) return fail(value_error(message));
  return ball_to_py(std::move(*r));
}

// Both operands must be balls; anything else answers NotImplemented, so a
// ball and a Python number never mix silently.
template <class F>
PyResult binary(PyObject* a, PyObject* b, F&& f) {
  PyTypeObject* type = arb_ball_type();
  // Python also runs this slot for 1 + ball, with the int as `a`, so both sides are tested. Once
  // both operands have declined, the interpreter raises the TypeError itself.
  if (!is_instance_of(a, type) || !is_instance_of(b, type)) return Ref::borrow(Py_NotImplemented);
  auto x = ball_of(a);
  if (!x) return fail(std::move(x.error()));
  auto y = ball_of(b);
  if (!y) return fail(std::move(y.error()));
  // x and y are separate copies even in b * b, so moving one leaves the other whole.
  return f(std::move(*x), std::move(*y));
}

// "1.25e-4": two digits after the point, no plus sign, no leading zeros.
std::string short_exponent(double v) {
  // 0.000125 is formatted as "1.25e-04"; stoi reads "-04" as -4, giving "1.25e-4". Likewise 1500
  // goes from "1.50e+03" to "1.50e3".
  std::string s = fmt::format("{:.2e}", v);
  const std::size_t e = s.find('e');
  if (e == std::string::npos) return s;  // inf, nan
  std::string mantissa = s.substr(0, e);
  int exponent = std::stoi(s.substr(e + 1));
  return fmt::format("{}e{}", mantissa, exponent);
}

}  // namespace

PyTypeObject* arb_ball_type() { return type_object<PyArbBall>(); }

Ref ball_to_py(ArbBall ball) { return wrap(PyArbBall{std::move(ball)}); }

// The precision is checked before the ball is built, so new_ gets only a bit count that
// check_precision_bits accepted. The object is created with the `type` passed in, not with
// arb_ball_type().
PyResult py_ball_new(PyTypeObject* type, const Args& args) {
  auto mid = float_arg(args, 0);
  if (!mid) return fail(std::move(mid.error()));
  auto rad = float_arg(args, 1);
  if (!rad) return fail(std::move(rad.error()));
  auto prec = u32_arg(args, 2);
  if (!prec) return fail(std::move(prec.error()));
  auto checked_prec = check_precision_bits(*prec);
  if (!checked_prec) return fail(std::move(checked_prec.error()));
  return create_object_of_type(PyArbBall{ArbBall::new_(*mid, *rad, *checked_prec)}, type);
}

PyResult py_ball_mid(PyObject* self) {
  auto b = extract_ref<PyArbBall>(self);
  if (!b) return fail(std::move(b.error()));
  return float_result((*b)->ball.mid_f64());
}

PyResult py_ball_rad(PyObject* self) {
  auto b = extract_ref<PyArbBall>(self);
  if (!b) return fail(std::move(b.error()));
  // MPFR_RNDU gives the next double above when the radius has no exact one: 2^-1 + 2^-60 is
  // returned as 0.5 + 2^-53, not as 0.5.
  return float_result(mpfr_get_d((*b)->ball.rad().get(), MPFR_RNDU));
}

PyResult py_ball_lo(PyObject* self) {
  auto b = extract_ref<PyArbBall>(self);
  if (!b) return fail(std::move(b.error()));
  return float_result((*b)->ball.lower_f64());
}

PyResult py_ball_hi(PyObject* self) {
  auto b = extract_ref<PyArbBall>(self);
  if (!b) return fail(std::move(b.error()));
  return float_result((*b)->ball.upper_f64());
}

PyResult py_ball_is_exact(PyObject* self) {
  auto b = extract_ref<PyArbBall>(self);
  if (!b) return fail(std::move(b.error()));
  return Ref::borrow((*b)->ball.is_exact() ? Py_True : Py_False);
}

// |q − mid| ≤ rad, compared exactly.
bool contains_rational(const ArbBall& b, const BigRat& q) {
  // Must come first: an infinite number has no rational for mpfr_get_q to return.
  if (b.is_whole_line()) return true;
  BigRat m, r;
  mpfr_get_q(m.get(), b.mid().get());
  mpfr_get_q(r.get(), b.rad().get());
  mpq_sub(m.get(), q.get(), m.get());
  mpq_abs(m.get(), m.get());
  // The bound is closed. For 0.5 ± 0.25 and q = 1/4 the distance is 1/4, equal to the radius, so q
  // is inside. A ball with the double 0.1 as midpoint and zero radius does not contain 1/10.
  return mpq_cmp(m.get(), r.get()) <= 0;
}

PyResult py_ball_contains(PyObject* self, const Args& args) {
  auto b = extract_ref<PyArbBall>(self);
  if (!b) return fail(std::move(b.error()));
  // An int or a Fraction is tested exactly; anything else as a double.
  PyObject* arg = args[0];
  // The exact path keeps 2^53 + 1 apart from 2^53, which a double cannot. A bool is an int
  // subclass and is excluded by hand, so True is tested as 1.0.
  if (!PyFloat_Check(arg) && !PyBool_Check(arg) &&
      (PyLong_Check(arg) || PyObject_HasAttrString(arg, "denominator"))) {
    auto q = py_coerce_rational(arg);
    if (!q) return fail(std::move(q.error()));
    return Ref::borrow(contains_rational((*b)->ball, *q) ? Py_True : Py_False);
  }
  auto v = float_arg(args, 0);
  if (!v) return fail(std::move(v.error()));
  return Ref::borrow((*b)->ball.contains_f64(*v) ? Py_True : Py_False);
}

PyResult py_ball_sin(PyObject* self, const Args&) {
  return unary(self, [](const ArbBall& x) { return ArbBall::sin(x); });
}
PyResult py_ball_cos(PyObject* self, const Args&) {
  return unary(self, [](const ArbBall& x) { return ArbBall::cos(x); });
}
PyResult py_ball_exp(PyObject* self, const Args&) {
  return unary(self, [](const ArbBall& x) { return ArbBall::exp(x); });
}
PyResult py_ball_log(PyObject* self, const Args&) {
  return partial(self, [](const ArbBall& x) { return ArbBall::log(x); },
                 "log undefined for a ball containing non-positive values");
}
PyResult py_ball_sqrt(PyObject* self, const Args&) {
  return partial(self, [](const ArbBall& x) { return ArbBall::sqrt(x); },
                 "sqrt undefined for a ball containing negative values");
}

PyResult py_ball_negative(PyObject* self) {
  return unary(self, [](ArbBall x) { return ArbBall::neg(std::move(x)); });
}

PyResult py_ball_add(PyObject* a, PyObject* b) {
  return binary(a, b, [](ArbBall x, ArbBall y) -> PyResult {
    return ball_to_py(ArbBall::add(std::move(x), std::move(y)));
  });
}
PyResult py_ball_subtract(PyObject* a, PyObject* b) {
  return binary(a, b, [](ArbBall x, ArbBall y) -> PyResult {
    return ball_to_py(ArbBall::sub(std::move(x), std::move(y)));
  });
}
PyResult py_ball_multiply(PyObject* a, PyObject* b) {
  return binary(a, b, [](ArbBall x, ArbBall y) -> PyResult {
    return ball_to_py(ArbBall::mul(std::move(x), std::move(y)));
  });
}
PyResult py_ball_true_divide(PyObject* a, PyObject* b) {
  return binary(a, b, [](ArbBall x, ArbBall y) -> PyResult {
    // No quotient means the divisor may be zero, so this raises ZeroDivisionError and not the
    // ValueError of `partial`.
    std::optional<ArbBall> q = ArbBall::div(std::move(x), std::move(y));
    if (!q) return fail(zero_division_error("division by a ball containing zero"));
    return ball_to_py(std::move(*q));
  });
}

PyResult py_ball_repr(PyObject* self) {
  auto b = extract_ref<PyArbBall>(self);
  if (!b) return fail(std::move(b.error()));
  // For reading only: six decimals show a midpoint of 1e-9 as 0.000000. The "±" takes two bytes in
  // UTF-8, and text.size() below counts bytes, as PyUnicode_FromStringAndSize expects.
  const std::string text = fmt::format("ArbBall({:.6f} ± {})", (*b)->ball.mid_f64(),
                                       short_exponent((*b)->ball.rad_f64()));
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace vantorel::py
