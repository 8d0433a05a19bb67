#pragma once
// The vector-calculus group: the class Coordinates (an orthogonal chart over
// one pool) and the 3-vector functions dot, cross, norm, gradient,
// divergence, curl, laplacian and vector_laplacian.
#include <Python.h>

#include "core/vector/vector.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_coordinates_cartesian, py_coordinates_cylindrical, py_coordinates_spherical,
    py_coordinates_from_embedding, py_coordinates_vars, py_coordinates_scale_factors;
PyUnaryFn py_coordinates_label, py_coordinates_repr;

PyArgsFn py_dot, py_cross, py_norm, py_gradient, py_divergence, py_curl, py_laplacian,
    py_vector_laplacian;

// Immutable after construction; keeps its pool alive.
struct PyCoordinates {
  Coordinates chart;
  Ref pool;  // the ExprPool of the symbols and scale factors

  static constexpr MethodRow kMethods[] = {
      {"cartesian", "(x, y, z)", &py_coordinates_cartesian, "The Cartesian chart: scale factors (1, 1, 1).",
       MethodRow::kStatic},
      {"cylindrical", "(rho, phi, z)", &py_coordinates_cylindrical,
       "Cylindrical coordinates, x = rho cos phi, y = rho sin phi: scale factors (1, rho, 1).", MethodRow::kStatic},
      {"spherical", "(r, theta, phi)", &py_coordinates_spherical,
       "Spherical coordinates (theta polar from +z, phi azimuth): scale factors (1, r, r sin theta).",
       MethodRow::kStatic},
      {"from_embedding", "(coordinates, embedding, label=None)", &py_coordinates_from_embedding,
       "The chart of a Cartesian embedding (x, y, z) of the three coordinates. Orthogonality of the tangent "
       "vectors and non-vanishing scale factors must be proven, else VectorError.",
       MethodRow::kStatic},
      {"vars", "()", &py_coordinates_vars, "The three coordinate symbols."},
      {"scale_factors", "()", &py_coordinates_scale_factors, "The scale factors (h1, h2, h3)."},
  };
  static constexpr PropertyRow kProperties[] = {{"label", &py_coordinates_label}};
  static constexpr SlotTable kSlots{.repr = &py_coordinates_repr};
};

}  // namespace vantorel::py
