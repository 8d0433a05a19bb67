/*
 * Wraps verified identities in which a combination of shifts in n of a summand F equals a sum of
 * differences, one for each summation index. The identity concerns the summand alone;
 * boundary_status is the separate step that decides whether it passes to a sum over given limits.
 * One type fixes two indices j and k, the other takes a list of them.
 */
#pragma once
// telescope2d, telescope_md and their certificates: verified multi-index
// creative-telescoping identities with the boundary decision over a box.
#include <Python.h>

#include <vector>

#include "core/holonomic/telescoping2d/telescoping2d.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_telescope2d, py_telescope_md;

PyArgsFn py_t2_boundary_status;
PyUnaryFn py_t2_order, py_t2_coeffs, py_t2_cert1, py_t2_cert2, py_t2_repr;

PyArgsFn py_tm_coeffs, py_tm_certs, py_tm_boundary_status;
PyUnaryFn py_tm_order, py_tm_repr;

// Never changed after creation.
struct PyTelescoping2dCertificate {
  telescoping2d::Certificate2d cert;
  Ref pool;
  // Ids in the pool above; F and the symbols must stay together, since the certificates multiply
  // this very term.
  ExprId term, n, j, k;

  static constexpr ClassTraits kTraits{.frozen = true};
  // Summing the differences of G_1 over j leaves only its values at the ends of the j range, and
  // likewise for G_2 over k. The answer depends on the limits passed, so one certificate may give
  // different statuses for different rectangles.
  static constexpr MethodRow kMethods[] = {
      {"boundary_status", "(j_lo, j_hi, k_lo, k_hi)", &py_t2_boundary_status,
       "Whether the recurrence carries over to the double sum over the rectangle j = j_lo..j_hi, k = k_lo..k_hi of "
       "integer constants: a dict with \"status\", \"implies_sum_recurrence\" and \"side_conditions\". For a range "
       "such as j = 0..n use a fixed bound safely beyond the support."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"order", &py_t2_order, "The order J of the recurrence."},
      {"coeffs", &py_t2_coeffs, "The coefficients a_0(n), …, a_J(n)."},
      {"cert1", &py_t2_cert1, "The j-certificate c_1, with G_1 = c_1·F."},
      {"cert2", &py_t2_cert2, "The k-certificate c_2, with G_2 = c_2·F."},
  };
  static constexpr SlotTable kSlots{.repr = &py_t2_repr};
};

// Never changed after creation.
struct PyTelescopingMdCertificate {
  telescoping2d::MdCertificate cert;
  Ref pool;
  ExprId term, n;
  // The order is part of the meaning: entry t matches the t-th certificate and limits[t], so
  // reordering this list alone would pair certificates with the wrong index.
  std::vector<ExprId> indices;

  static constexpr ClassTraits kTraits{.frozen = true};
  // Here coeffs is a method and needs parentheses, while the two-index type exposes it as a
  // property. With indices (x, y), limits [(0, 5), (0, 8)] mean x = 0..5 and y = 0..8.
  static constexpr MethodRow kMethods[] = {
      {"coeffs", "()", &py_tm_coeffs, "The coefficients a_0(n), …, a_J(n)."},
      {"certs", "()", &py_tm_certs, "The certificates c_1, …, c_m in the order of the indices."},
      {"boundary_status", "(limits)", &py_tm_boundary_status,
       "Whether the recurrence carries over to the sum over the box x_t = limits[t][0]..limits[t][1] of integer "
       "constants: a dict with \"status\", \"implies_sum_recurrence\" and \"side_conditions\"."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"order", &py_tm_order, "The order J of the recurrence."},
  };
  static constexpr SlotTable kSlots{.repr = &py_tm_repr};
};

}  // namespace vantorel::py
