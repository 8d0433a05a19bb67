/*
 * Binds a quaternion of four symbolic components to Python: the struct pairs the component ids
 * with their pool, and its static tables tell the class framework which functions serve as
 * methods, properties, operators and constructor. The functions take plain Python objects and
 * recover the struct themselves. Those that yield a quaternion wrap it as a new object over the
 * same pool, so operations can be chained without changing their operands.
 */
#pragma once
// The class Quaternion: an immutable Hamilton quaternion over one pool.
#include <Python.h>

#include "core/quaternion/quaternion.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

// These are function types, so the lists declare functions and not variables. Each signature has
// to match the table column the function is placed in below.
PyConstructFn py_quaternion_new;
PyArgsFn py_quaternion_identity, py_quaternion_from_axis_angle, py_quaternion_from_rotation_matrix,
    py_quaternion_components, py_quaternion_vector_part, py_quaternion_conjugate,
    py_quaternion_norm_squared, py_quaternion_norm, py_quaternion_inverse, py_quaternion_normalize,
    py_quaternion_rotate, py_quaternion_to_rotation_matrix, py_quaternion_to_axis_angle,
    py_quaternion_simplify;
PyUnaryFn py_quaternion_w, py_quaternion_x, py_quaternion_y, py_quaternion_z, py_quaternion_repr,
    py_quaternion_neg;
PyBinaryFn py_quaternion_add, py_quaternion_sub, py_quaternion_mul;
PyCompareFn py_quaternion_compare;

struct PyQuaternion {
  // The four ids w, x, y, z; they can be read only through the pool beside them.
  Quaternion q;
  // An owned reference, so the ids stay valid for as long as the quaternion lives.
  Ref pool;

  // Rows marked kStatic are called without an instance, and their functions ignore the first
  // parameter. The others receive the quaternion as self.
  static constexpr MethodRow kMethods[] = {
      {"identity", "(pool)", &py_quaternion_identity, "1 + 0i + 0j + 0k in `pool`.", MethodRow::kStatic},
      {"from_axis_angle", "(axis, angle)", &py_quaternion_from_axis_angle,
       "cos(angle/2) + sin(angle/2)·u for the unit vector u along `axis`: the right-handed rotation by `angle`.",
       MethodRow::kStatic},
      {"from_rotation_matrix", "(m)", &py_quaternion_from_rotation_matrix,
       "The unit quaternion of a numeric proper rotation matrix, in double precision.", MethodRow::kStatic},
      {"components", "()", &py_quaternion_components, "(w, x, y, z)."},
      {"vector_part", "()", &py_quaternion_vector_part, "(x, y, z)."},
      {"conjugate", "()", &py_quaternion_conjugate},
      {"norm_squared", "()", &py_quaternion_norm_squared},
      {"norm", "()", &py_quaternion_norm},
      {"inverse", "()", &py_quaternion_inverse},
      {"normalize", "()", &py_quaternion_normalize},
      {"rotate", "(v)", &py_quaternion_rotate, "The active rotation v ↦ q v q⁻¹ of a 3-vector."},
      {"to_rotation_matrix", "()", &py_quaternion_to_rotation_matrix},
      {"to_axis_angle", "()", &py_quaternion_to_axis_angle},
      {"simplify", "()", &py_quaternion_simplify},
  };
  static constexpr PropertyRow kProperties[] = {
      {"w", &py_quaternion_w}, {"x", &py_quaternion_x}, {"y", &py_quaternion_y}, {"z", &py_quaternion_z}};
  // Slots left out, such as division, stay unsupported.
  static constexpr SlotTable kSlots{
      .repr = &py_quaternion_repr,
      .negative = &py_quaternion_neg,
      .add = &py_quaternion_add,
      .subtract = &py_quaternion_sub,
      .multiply = &py_quaternion_mul,
      .richcompare = &py_quaternion_compare,
  };
  static constexpr ConstructImpl kConstruct = &py_quaternion_new;
};

}  // namespace vantorel::py
