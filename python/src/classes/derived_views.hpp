#pragma once
// The certificate, verification and certificate-status views of a
// DerivedResult. Nothing is cached: every view computes its answer anew.
#include <Python.h>

#include <optional>
#include <string>

#include "classes/derived_result.hpp"

namespace vantorel::py {

// The Lean 4 certificate of the result, chosen by its first present record
// (or its derivation log); nullopt when there is none, BudgetExceededError
// when the budget stops the emitter. A result without record and without
// steps has none, unless `certify_empty_log` asks for the file that says so
// (to_lean).
PyExpected<std::optional<std::string>> certificate_of(const PyDerivedResult& r, const ExprPool& pool,
                                                      bool certify_empty_log = false);

// The certificates of the sum, product and limit records: none when the
// record is absent or its emitter declines, BudgetExceededError on a stop.
PyExpected<std::optional<std::string>> py_lean_sum_certificate(const PyDerivedResult& r, const ExprPool& pool);
PyExpected<std::optional<std::string>> py_lean_product_certificate(const PyDerivedResult& r, const ExprPool& pool);
PyExpected<std::optional<std::string>> py_lean_limit_certificate(const PyDerivedResult& r, const ExprPool& pool);

// The value and every id of the result's records, for the depth check of
// an export that prints them.
IdList record_ids(const PyDerivedResult& r);

// New dicts in their full form.
PyResult verification_dict(const PyDerivedResult& r, const ExprPool& pool);
PyResult certificate_status_dict(const PyDerivedResult& r, const ExprPool& pool);

}  // namespace vantorel::py
