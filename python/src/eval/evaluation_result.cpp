/*
 * Builds the records that describe an evaluation's outcome and serves their Python properties. One
 * factory fills a record for a route that gave a value, the other for a route that failed, and
 * each sets the status text itself. The property getters share one path: a helper unwraps the
 * Python object, hands the record to a small lambda and passes on the error if the object is of
 * another type. Optional fields that were left unset read as None.
 */
#include "eval/evaluation_result.hpp"

#include <utility>

namespace vantorel::py {
namespace {

// The length is passed explicitly, so a NUL inside the string does not cut it short; bytes that
// are not valid UTF-8 give a Python error.
PyResult text(const std::string& s) {
  return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

template <class F>
PyResult read_evaluation(PyObject* self, F&& f) {
  auto r = extract_ref<PyEvaluationResult>(self);
  if (!r) return fail(std::move(r.error()));
  return f(**r);
}

// Absence and zero stay distinct: an unset count gives None, a stored 0 gives the int 0.
PyResult optional_bits(const std::optional<std::uint32_t>& v) {
  if (!v) return none();
  return checked(PyLong_FromUnsignedLong(*v));
}

}  // namespace

PyEvaluationResult evaluation_ok(std::string backend, std::string requested_mode,
                                 std::optional<std::uint32_t> requested_bits,
                                 std::optional<std::uint32_t> achieved_bits, Ref value,
                                 bool is_enclosure) {
  PyEvaluationResult r;
  r.status = "ok";
  r.backend = std::move(backend);
  r.requested_mode = std::move(requested_mode);
  r.requested_precision_bits = requested_bits;
  r.achieved_precision_bits = achieved_bits;
  // The clone must come before the move below, which hands the reference in `value` over to the
  // record.
  if (is_enclosure) r.enclosure = value.clone();
  r.value = std::move(value);
  return r;
}

// Achieved precision and enclosure stay unset, so Python reads None for both and False for
// is_enclosure.
PyEvaluationResult evaluation_unsupported(std::string requested_mode,
                                          std::optional<std::uint32_t> requested_bits,
                                          std::string code) {
  PyEvaluationResult r;
  r.status = "unsupported";
  r.backend = "none";
  r.requested_mode = std::move(requested_mode);
  r.reason = std::move(code);
  r.requested_precision_bits = requested_bits;
  r.value = Ref::none();
  return r;
}

PyResult py_evalres_value(PyObject* self) {
  return read_evaluation(self, [](const PyEvaluationResult& r) -> PyResult { return r.value.clone(); });
}
PyResult py_evalres_status(PyObject* self) {
  return read_evaluation(self, [](const PyEvaluationResult& r) { return text(r.status); });
}
PyResult py_evalres_backend(PyObject* self) {
  return read_evaluation(self, [](const PyEvaluationResult& r) { return text(r.backend); });
}
PyResult py_evalres_requested_mode(PyObject* self) {
  return read_evaluation(self, [](const PyEvaluationResult& r) { return text(r.requested_mode); });
}
PyResult py_evalres_requested_precision_bits(PyObject* self) {
  return read_evaluation(self, [](const PyEvaluationResult& r) { return optional_bits(r.requested_precision_bits); });
}
PyResult py_evalres_achieved_precision_bits(PyObject* self) {
  return read_evaluation(self, [](const PyEvaluationResult& r) { return optional_bits(r.achieved_precision_bits); });
}
PyResult py_evalres_enclosure(PyObject* self) {
  return read_evaluation(self, [](const PyEvaluationResult& r) -> PyResult {
    // An empty Ref stands for "no enclosure" and holds no object to return, hence None in its
    // place.
    return r.enclosure ? r.enclosure.clone() : none();
  });
}
PyResult py_evalres_reason(PyObject* self) {
  return read_evaluation(self, [](const PyEvaluationResult& r) -> PyResult {
    return r.reason ? text(*r.reason) : none();
  });
}
PyResult py_evalres_is_enclosure(PyObject* self) {
  return read_evaluation(self, [](const PyEvaluationResult& r) -> PyResult {
    return Ref::borrow(r.enclosure ? Py_True : Py_False);
  });
}

}  // namespace vantorel::py
