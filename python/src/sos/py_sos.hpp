/*
 * Exposes positivity certificates to Python by pairing the engine's certificate with the pool its
 * expressions refer to. A successful search creates the pair, and the tables in the struct route
 * Python names to the functions declared ahead of it. Those functions work from the stored pair
 * alone: the expression property needs the pool, while the others read just the certificate.
 */
#pragma once
// Positivity certificates from Python: sos_decompose, prove_nonneg and the
// PositivityCertificate class they return.
#include <Python.h>

#include "core/real/sos/cert.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyArgsFn py_sos_decompose, py_prove_nonneg;

PyUnaryFn py_certificate_kind, py_certificate_degree, py_certificate_num_squares,
    py_certificate_identity, py_certificate_claim, py_certificate_log, py_certificate_expression,
    py_certificate_repr;
PyArgsFn py_certificate_verify, py_certificate_to_lean;

// One verified certificate and the pool its variables live in; immutable,
// no Python constructor.
struct PyPositivityCertificate {
  sos::PositivityCertificate certificate;
  // Owning reference: it keeps the pool alive for as long as the certificate, even after the
  // caller has dropped every expression of that pool.
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"verify", "()", &py_certificate_verify,
       "Re-expands the certificate and compares it with the target exactly: True, or SosError "
       "E-SOS-005 with the reason."},
      {"to_lean", "()", &py_certificate_to_lean,
       "The Lean 4 proof text of the identity, or None when it cannot be emitted soundly."},
  };
  // Getters take no arguments but can still raise, for example when expression cannot borrow the
  // pool.
  static constexpr PropertyRow kProperties[] = {
      {"kind", &py_certificate_kind, "\"sos\", \"handelman\" or \"putinar\"."},
      {"degree", &py_certificate_degree, "The basis degree (sum of squares) or the product level (Handelman)."},
      {"num_squares", &py_certificate_num_squares, "The number of weighted squares over all blocks."},
      {"identity", &py_certificate_identity, "The identity as text, e.g. \"x^2 + 2*x + 1 = (x + 1)^2\"."},
      {"claim", &py_certificate_claim, "What the identity proves, as text."},
      {"log", &py_certificate_log, "The search's trace lines, in order."},
      {"expression", &py_certificate_expression, "The right-hand side of the identity as an Expr of the pool."},
  };
  static constexpr SlotTable kSlots{.repr = &py_certificate_repr};
};

}  // namespace vantorel::py
