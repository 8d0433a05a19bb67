#pragma once
// The EvaluationResult class: what `evaluate` returns. It never changes after
// construction and has no Python constructor; a failed route is a result
// with status "unsupported", backend "none" and an E-EVAL code as reason.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>

#include "frame/members.hpp"
#include "frame/object.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyUnaryFn py_evalres_value, py_evalres_status, py_evalres_backend, py_evalres_requested_mode,
    py_evalres_requested_precision_bits, py_evalres_achieved_precision_bits, py_evalres_enclosure,
    py_evalres_reason, py_evalres_is_enclosure;

struct PyEvaluationResult {
  std::string status;   // "ok" or "unsupported"
  std::string backend;  // "exact_rational", "interpreter_f64", ..., "none"
  std::string requested_mode;
  std::optional<std::string> reason;  // an E-EVAL code when unsupported
  std::optional<std::uint32_t> requested_precision_bits;
  std::optional<std::uint32_t> achieved_precision_bits;
  Ref value;      // None on failure
  Ref enclosure;  // the ArbBall of a ball evaluation, else empty

  static constexpr PropertyRow kProperties[] = {
      {"value", &py_evalres_value},
      {"status", &py_evalres_status},
      {"backend", &py_evalres_backend},
      {"requested_mode", &py_evalres_requested_mode},
      {"requested_precision_bits", &py_evalres_requested_precision_bits},
      {"achieved_precision_bits", &py_evalres_achieved_precision_bits},
      {"enclosure", &py_evalres_enclosure},
      {"reason", &py_evalres_reason},
      {"is_enclosure", &py_evalres_is_enclosure},
  };
};

// Results of one route: a value with its backend and precision, or the
// failure's code.
PyEvaluationResult evaluation_ok(std::string backend, std::string requested_mode,
                                 std::optional<std::uint32_t> requested_bits,
                                 std::optional<std::uint32_t> achieved_bits, Ref value,
                                 bool is_enclosure = false);
PyEvaluationResult evaluation_unsupported(std::string requested_mode,
                                          std::optional<std::uint32_t> requested_bits,
                                          std::string code);

}  // namespace vantorel::py
