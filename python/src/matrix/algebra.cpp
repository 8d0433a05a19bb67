// The algebra methods of Matrix: each borrows the pool, calls one engine
// routine and converts its result or its error (the converters read the
// zero-test refusal the engine left on this thread).
#include <string>

#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/zero_test.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "frame/thread_state.hpp"
#include "matrix/matrix.hpp"

namespace vantorel::py {
namespace {

template <class E>
PyErrValue engine_error(const E& e) {
  return PyErrValue::from_instance(to_pyerr(e));
}

// Runs `op(matrix, pool)` and hands its success to `done(pool object, value)`.
template <class Op, class Done>
PyResult with_matrix(PyObject* self, Op op, Done done) {
  auto m = extract_ref<PyMatrix>(self);
  if (!m) return fail(std::move(m.error()));
  PyObject* pool_obj = (*m)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  auto r = op((*m)->matrix, core(*pool));
  if (!r) return fail(engine_error(r.error()));
  return done(pool_obj, std::move(*r), core(*pool));
}

PyResult one_matrix(PyObject* pool, Matrix m, ExprPool&) { return matrix_to_py(pool, std::move(m)); }
PyResult matrix_list(PyObject* pool, std::vector<Matrix> ms, ExprPool&) {
  return matrices_to_pylist(pool, std::move(ms));
}

}  // namespace

PyResult py_matrix_det(PyObject* self, const Args&) {
  return with_matrix(
      self, [](const Matrix& m, ExprPool& pool) { return m.det(pool); },
      [](PyObject* pool, ExprId d, ExprPool&) { return PyResult(expr_to_py(pool, d)); });
}

PyResult py_matrix_rank(PyObject* self, const Args&) {
  return with_matrix(self, linear_algebra::rank,
                     [](PyObject*, std::size_t r, ExprPool&) { return checked(PyLong_FromSize_t(r)); });
}

PyResult py_matrix_rref(PyObject* self, const Args&) {
  return with_matrix(self, linear_algebra::rref, [](PyObject* pool, linear_algebra::RrefResult r, ExprPool&) {
    return PyResult(matrix_to_py(pool, std::move(r.rref)));
  });
}

PyResult py_matrix_row_space(PyObject* self, const Args&) {
  return with_matrix(self, linear_algebra::row_space, matrix_list);
}

PyResult py_matrix_column_space(PyObject* self, const Args&) {
  return with_matrix(self, linear_algebra::column_space, matrix_list);
}

PyResult py_matrix_inverse(PyObject* self, const Args&) {
  clear_side_conditions(SideConditions::MatrixInverse);
  return with_matrix(self, linear_algebra::inverse, [](PyObject* pool, Matrix inv, ExprPool& core_pool) {
    std::vector<std::string> texts;
    for (ExprId d : linear_algebra::take_inverse_side_conditions()) {
      std::string text;
      SideCondition::non_zero(d).fmt(core_pool, text);
      texts.push_back(std::move(text));
    }
    store_side_conditions(SideConditions::MatrixInverse, std::move(texts));
    return PyResult(matrix_to_py(pool, std::move(inv)));
  });
}

PyResult py_matrix_lu(PyObject* self, const Args&) {
  return with_matrix(self, linear_algebra::lu, [](PyObject* pool, linear_algebra::LuResult r, ExprPool&) -> PyResult {
    PyResult perm = checked(PyList_New(static_cast<Py_ssize_t>(r.perm.size())));
    if (!perm) return perm;
    for (std::size_t k = 0; k < r.perm.size(); ++k)
      PyList_SetItem(perm->get(), static_cast<Py_ssize_t>(k), PyLong_FromSize_t(r.perm[k]));
    Ref l = matrix_to_py(pool, std::move(r.l));
    Ref u = matrix_to_py(pool, std::move(r.u));
    return checked(PyTuple_Pack(3, l.get(), u.get(), perm->get()));
  });
}

PyResult py_matrix_qr(PyObject* self, const Args&) {
  return with_matrix(self, linear_algebra::qr, [](PyObject* pool, std::pair<Matrix, Matrix> qr, ExprPool&) {
    Ref q = matrix_to_py(pool, std::move(qr.first));
    Ref r = matrix_to_py(pool, std::move(qr.second));
    return checked(PyTuple_Pack(2, q.get(), r.get()));
  });
}

PyResult py_matrix_cholesky(PyObject* self, const Args&) {
  return with_matrix(self, linear_algebra::cholesky, one_matrix);
}

}  // namespace vantorel::py
