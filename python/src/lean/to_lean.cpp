/*
 * Turns an Expr or a DerivedResult into certificate text. The entry point picks a route by the
 * argument's type: a DerivedResult already carries its records and log, while an Expr is
 * simplified first to obtain a log. Both routes borrow the value's pool and check nesting depth
 * before anything is printed, and both return a str that is empty when there is no certificate.
 */
#include "lean/py_lean.hpp"

#include <string>

#include "classes/derived_result.hpp"
#include "classes/derived_views.hpp"
#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/lean/lean.hpp"
#include "core/simplify/rules.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

PyResult text_to_py(const std::string& text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// DepthLimitError for the first id of the value and the log's steps that
// is nested too deeply to print.
PyExpected<void> check_log_depth(const ExprPool& pool, const Derivation& log) {
  // Lists the value first, then each step's two sides in log order, so a log of 3 steps checks 7
  // ids.
  IdList ids{log.value};
  ids.reserve(1 + 2 * log.steps.size());
  for (const RewriteStep& s : log.steps) {
    ids.push_back(s.before);
    ids.push_back(s.after);
  }
  if (auto ok = pool.check_depth_all(ids); !ok) return fail(depth_error(ok.error()));
  return {};
}

PyResult result_certificate(PyObject* obj) {
  auto r = extract_ref<PyDerivedResult>(obj);
  if (!r) return fail(std::move(r.error()));
  auto pool = borrow_pool((*r)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  // The log and the engine records are checked separately, because the certificate may be printed
  // from either.
  if (auto ok = check_log_depth(core(*pool), (*r)->core_derivation); !ok) return fail(std::move(ok.error()));
  if (auto ok = core(*pool).check_depth_all(record_ids(**r)); !ok) return fail(depth_error(ok.error()));
  auto text = certificate_of(**r, core(*pool), /*certify_empty_log=*/true);
  if (!text) return fail(std::move(text.error()));
  return text_to_py(text->value_or(std::string()));
}

PyResult expr_certificate(PyObject* obj) {
  auto e = extract_ref<PyExpr>(obj);
  if (!e) return fail(std::move(e.error()));
  auto pool = borrow_pool((*e)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  // Refuses a deep input before the simplifier walks it. The log is checked again afterwards,
  // since its steps name expressions the input did not contain.
  if (auto ok = p.check_depth((*e)->id); !ok) return fail(depth_error(ok.error()));
  const ExprId id = (*e)->id;
  rules::PassMemo passes;
  bool stopped = false;
  SimplifyResult s = run_released([&] { return rules::simplify_sharing(id, p, passes, &stopped); });
  // The simplifier ends a run the budget stops with what it reached; that
  // is no certificate of anything, so the stop is raised.
  if (stopped) {
    if (PyObject* stop = budget_stop_behind_failure()) return fail(PyErrValue::from_instance(stop));
  }
  if (s.steps.empty()) return text_to_py(std::string());
  // Consumes the simplifier's result, so the test for an empty step list has to come before this.
  const Derivation log = std::move(s).to_derivation();
  if (auto ok = check_log_depth(p, log); !ok) return fail(std::move(ok.error()));
  auto text = lean::to_lean_expr(log, p);
  if (!text) return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, text.error())));
  return text_to_py(*text);
}

}  // namespace

PyResult py_to_lean(PyObject*, const Args& args) {
  PyObject* arg = args[0];
  if (is_instance_of(arg, type_object<PyDerivedResult>())) return result_certificate(arg);
  if (is_instance_of(arg, type_object<PyExpr>())) return expr_certificate(arg);
  return fail(type_error("to_lean() expects an Expr or DerivedResult"));
}

}  // namespace vantorel::py
