// The PositivityCertificate class: every item is computed afresh from the
// stored record.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "core/budget/budget.hpp"
#include "core/real/sos/sos.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "poly/convert.hpp"
#include "sos/py_sos.hpp"

namespace vantorel::py {
namespace {

// Shared entry for the getters and methods below. A self that cannot be extracted comes back as
// the error and f is never called. Otherwise f gets a const reference that is valid only while c
// lives, so f must return a finished Python result and not keep the reference.
template <class F>
PyResult certificate_field(PyObject* self, F&& f) {
  auto c = extract_ref<PyPositivityCertificate>(self);
  if (!c) return fail(std::move(c.error()));
  return f(**c);
}

using polyconv::text_to_py;

}  // namespace

PyResult py_certificate_kind(PyObject* self) {
  return certificate_field(self, [](const PyPositivityCertificate& c) { return text_to_py(sos::kind_text(c.certificate.kind)); });
}

PyResult py_certificate_degree(PyObject* self) {
  return certificate_field(self, [](const PyPositivityCertificate& c) { return polyconv::u64_to_py(c.certificate.degree); });
}

PyResult py_certificate_num_squares(PyObject* self) {
  return certificate_field(self, [](const PyPositivityCertificate& c) { return polyconv::u64_to_py(c.certificate.num_squares()); });
}

PyResult py_certificate_identity(PyObject* self) {
  return certificate_field(self, [](const PyPositivityCertificate& c) { return text_to_py(c.certificate.identity()); });
}

PyResult py_certificate_claim(PyObject* self) {
  return certificate_field(self, [](const PyPositivityCertificate& c) { return text_to_py(c.certificate.claim()); });
}

// Builds a new list on every call, so a caller who changes the list does not change the stored
// log.
PyResult py_certificate_log(PyObject* self) {
  return certificate_field(self, [](const PyPositivityCertificate& c) -> PyResult {
    auto list = checked(PyList_New(0));
    if (!list) return list;
    for (const std::string& line : c.certificate.log) {
      auto item = text_to_py(line);
      if (!item) return item;
      // PyList_Append takes its own reference, so item can drop its one at the end of each pass.
      // On failure the partly filled list is released with its Ref.
      if (PyList_Append(list->get(), item->get()) != 0) return fail_pending();
    }
    return list;
  });
}

PyResult py_certificate_expression(PyObject* self) {
  return certificate_field(self, [](const PyPositivityCertificate& c) -> PyResult {
    ExprId id;
    {
      // The inner block limits the borrow to the building of the expression. Only the id leaves
      // it, and the borrow is over before expr_to_py gets the pool object.
      auto pool = borrow_pool(c.pool.get());
      if (!pool) return fail(std::move(pool.error()));
      id = c.certificate.expression(core(*pool));
    }
    return expr_to_py(c.pool.get(), id);
  });
}

PyResult py_certificate_verify(PyObject* self, const Args&) {
  // An empty result from the engine's check means success. A failure carries the reason, which is
  // raised as a VerificationFailed error, so this method returns True or raises and never returns
  // False.
  return certificate_field(self, [](const PyPositivityCertificate& c) -> PyResult {
    auto failure = c.certificate.verify();
    if (!failure) return Ref::borrow(Py_True);
    budget::take_pending_error();  // the reason is the check's, not a stale stop's
    const sos::SosError err = sos::sos_error::VerificationFailed{*failure};
    return fail(PyErrValue::from_instance(to_pyerr(err)));
  });
}

PyResult py_certificate_to_lean(PyObject* self, const Args&) {
  return certificate_field(self, [](const PyPositivityCertificate& c) -> PyResult {
    auto text = c.certificate.to_lean();
    // No text is an ordinary outcome and gives None, not an exception.
    if (!text) return Ref::borrow(Py_None);
    return text_to_py(*text);
  });
}

// A certificate of kind sos with degree 1 and one square prints as PositivityCertificate(kind=sos,
// degree=1, squares=1).
PyResult py_certificate_repr(PyObject* self) {
  return certificate_field(self, [](const PyPositivityCertificate& c) {
    return text_to_py(fmt::format("PositivityCertificate(kind={}, degree={}, squares={})",
                                  sos::kind_text(c.certificate.kind), c.certificate.degree,
                                  c.certificate.num_squares()));
  });
}

}  // namespace vantorel::py
