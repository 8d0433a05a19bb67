#pragma once
// The ArbBall class: a rigorous midpoint–radius ball of the engine seen from
// Python. Balls never change; every operation makes a new one. The double
// views round outward (lo down, rad and hi up), so lo <= v <= hi holds for
// every v the ball encloses.
#include <Python.h>

#include "core/ball/arb_ball.hpp"
#include "frame/members.hpp"
#include "frame/object.hpp"

namespace vantorel::py {

PyConstructFn py_ball_new;
PyUnaryFn py_ball_mid, py_ball_rad, py_ball_lo, py_ball_hi, py_ball_is_exact, py_ball_negative,
    py_ball_repr;
PyArgsFn py_ball_contains, py_ball_sin, py_ball_cos, py_ball_exp, py_ball_log, py_ball_sqrt;
PyBinaryFn py_ball_add, py_ball_subtract, py_ball_multiply, py_ball_true_divide;


struct PyArbBall {
  ArbBall ball;

  static constexpr ConstructImpl kConstruct = &py_ball_new;
  static constexpr MethodRow kMethods[] = {
      {"contains", "(v)", &py_ball_contains,
       "Whether v lies in the ball: an int or a Fraction is compared exactly, a float with the "
       "endpoints rounded to nearest."},
      {"sin", "()", &py_ball_sin},
      {"cos", "()", &py_ball_cos},
      {"exp", "()", &py_ball_exp},
      {"log", "()", &py_ball_log},
      {"sqrt", "()", &py_ball_sqrt},
  };
  static constexpr PropertyRow kProperties[] = {
      {"mid", &py_ball_mid},
      {"rad", &py_ball_rad,
       "The radius, rounded up to a double.\n\nThe double is rounded outward on purpose: a "
       "nearest-rounded radius could be smaller than the true one, and then a test "
       "lo <= v <= hi would fail for a value v that the ball encloses."},
      {"lo", &py_ball_lo,
       "The lower endpoint mid - rad, rounded down to a double.\n\nThe double is rounded "
       "outward on purpose: a nearest-rounded endpoint could fall inside the true interval, "
       "and then a test lo <= v <= hi would fail for a value v that the ball encloses."},
      {"hi", &py_ball_hi,
       "The upper endpoint mid + rad, rounded up to a double.\n\nThe double is rounded "
       "outward on purpose: a nearest-rounded endpoint could fall inside the true interval, "
       "and then a test lo <= v <= hi would fail for a value v that the ball encloses."},
      {"is_exact", &py_ball_is_exact, "True if the ball has zero radius (a single exact value)."},
  };
  static constexpr SlotTable kSlots{
      .repr = &py_ball_repr,
      .str = &py_ball_repr,
      .negative = &py_ball_negative,
      .add = &py_ball_add,
      .subtract = &py_ball_subtract,
      .multiply = &py_ball_multiply,
      .true_divide = &py_ball_true_divide,
  };
};

// A new ArbBall object holding `ball`.
Ref ball_to_py(ArbBall ball);
// The type object of ArbBall, for instance tests.
PyTypeObject* arb_ball_type();

}  // namespace vantorel::py
