/*
 * Converts a solver outcome to Python by its kind: an error becomes an exception, no solutions an
 * empty list, a basis a GroebnerBasis object, and solution tuples a list of dicts keyed by
 * unknown. Tuple values are either simplified together first or turned into numbers one at a time,
 * depending on `numeric`.
 */
#include "eval/solve_result.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/simplify/rules.hpp"
#include "core/solver/solution_value.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "groebner/groebner.hpp"

namespace vantorel::py {
namespace {

// A pending undefined-equation note replaces the plain NotPolynomial message with a more specific
// catalogue entry. Taking the note also clears it, so it is reported once.
PyErrValue solver_failure(const solver::SolverError& err) {
  PyObject* cls = exception_class("SolverError");
  if (!cls) return PyErrValue::fetch();
  if (err.is<solver::SolverError::NotPolynomial>()) {
    if (auto note = solver::take_undefined_equation()) {
      const errors::Entry& row = errors::row(errors::Family::Solver, errors::rows::kSolveUndefinedEquation);
      return PyErrValue::from_instance(entry_error(cls, row, solver::undefined_equation_fmt(*note)));
    }
  }
  return PyErrValue::from_instance(to_pyerr(err, cls));
}

// A float for a real value, a complex for a non-real one, and NaN for a
// value that has no number (a parameter left in it, or no finite value).
PyResult numeric_value(ExprId value, const ExprPool& pool) {
  // The depth check comes before the value is evaluated, so an expression nested too deeply ends
  // in a Python error instead.
  if (auto ok = check_depth(pool, value); !ok) return fail(std::move(ok.error()));
  const auto v = solver::solution_number(value, pool);
  if (!v) return checked(PyFloat_FromDouble(std::nan("")));
  // The test is exact: 2+0i becomes the float 2.0, while even a tiny imaginary part gives a
  // complex.
  if (v->im == 0.0) return checked(PyFloat_FromDouble(v->re));
  return checked(PyComplex_FromDoubles(v->re, v->im));
}

PyResult solutions_to_py(const std::vector<IdList>& tuples, PyObject* pool_obj, const IdList& unknowns,
                         bool numeric) {
  auto pool = borrow_pool(pool_obj);
  if (!pool) panic("solve results: the pool cannot be borrowed for reading");
  ExprPool& core_pool = core(*pool);
  // Keeps `unknowns[i]` in range below. A shorter tuple passes, and its dict simply lacks the last
  // unknowns.
  for (const IdList& t : tuples)
    if (t.size() > unknowns.size()) panic("solve results: a solution tuple has more values than unknowns");

  // Without numeric, every value of every tuple is simplified in one batch.
  std::vector<IdList> values = tuples;
  if (!numeric) {
    IdList flat;
    for (const IdList& t : tuples) flat.insert(flat.end(), t.begin(), t.end());
    // Results are matched to inputs by position: tuples {a, b} and {c} flatten to a, b, c, and `k`
    // runs on across tuples, so c takes result 2. Both loops must keep the same order.
    std::vector<SimplifyResult> simplified = engine::simplify_batch(flat, core_pool);
    std::size_t k = 0;
    for (IdList& t : values)
      for (ExprId& id : t) id = simplified[k++].value;
  }

  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (const IdList& t : values) {
    PyResult dict = checked(PyDict_New());
    if (!dict) return dict;
    for (std::size_t i = 0; i < t.size(); ++i) {
      Ref key = expr_to_py(pool_obj, unknowns[i]);
      PyResult value = numeric ? numeric_value(t[i], core_pool) : PyResult(expr_to_py(pool_obj, t[i]));
      if (!value) return value;
      // The dict takes its own references, so `key` and `value` can be released at the end of each
      // pass.
      if (PyDict_SetItem(dict->get(), key.get(), value->get()) < 0) return fail_pending();
    }
    if (PyList_Append(list->get(), dict->get()) < 0) return fail_pending();
  }
  return list;
}

}  // namespace

PyResult solve_result_to_py(std::expected<solver::SolveOutcome, solver::SolverError> outcome,
                            PyObject* pool_obj, const IdList& unknowns, const IdList& basis_vars,
                            bool numeric) {
  // The error case must go first, since `outcome->value` may be read only when an outcome is
  // present.
  if (!outcome) return fail(solver_failure(outcome.error()));
  auto& v = outcome->value;
  if (std::holds_alternative<solver::SolveOutcome::NoSolutions>(v)) return checked(PyList_New(0));
  if (auto* b = std::get_if<solver::SolveOutcome::Basis>(&v))
    return create_object(PyGroebnerBasis{std::move(b->basis), basis_vars, Ref::borrow(pool_obj), {}});
  // Solutions is the alternative left after the two tests above; std::get would throw on another
  // one.
  return solutions_to_py(std::get<solver::SolveOutcome::Solutions>(v).tuples, pool_obj, unknowns, numeric);
}

}  // namespace vantorel::py
