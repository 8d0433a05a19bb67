// The algebra methods of Matrix: each borrows the pool, calls one engine
// routine and converts its result or its error (the converters read the
// zero-test refusal the engine left on this thread).
#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/exp_gate.hpp"
#include "core/matrix/jordan.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/minimal_polynomial.hpp"
#include "core/matrix/word_entries.hpp"
#include "core/matrix/zero_test.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "frame/thread_state.hpp"
#include "matrix/py_matrix.hpp"

namespace vantorel::py {
namespace {

template <class E>
PyErrValue engine_error(const E& e) {
  return PyErrValue::from_instance(to_pyerr(e));
}

// No routine of its own for a matrix of plain numbers: its ids are made first.
struct NeedsIds {};

// A routine of a matrix of plain numbers that reads its words once their
// ids are made (whose result would otherwise be built among nodes made in
// another order).
template <class F>
struct AfterIds {
  F f;
  template <class... A>
  auto operator()(A&&... a) const {
    return f(std::forward<A>(a)...);
  }
};
template <class T>
struct IdsFirst : std::false_type {};
template <class F>
struct IdsFirst<AfterIds<F>> : std::true_type {};

// Runs `op(matrix, pool)` without the interpreter lock and hands its success
// to `done(pool object, value)`; for a matrix built from plain numbers whose
// ids were not needed yet, `on_words(words, pool)` runs instead.
template <class Op, class Done, class OnWords = NeedsIds>
PyResult with_matrix(PyObject* self, Op op, Done done, OnWords on_words = {}) {
  auto m = extract_ref<PyMatrix>(self);
  if (!m) return fail(std::move(m.error()));
  constexpr bool reads_words = !std::is_same_v<OnWords, NeedsIds>;
  const WordEntries* words = reads_words && (*m)->ids_pending ? (*m)->words.get() : nullptr;
  if constexpr (IdsFirst<OnWords>::value) {
    // The entries become nodes first, as for a routine that reads them, so
    // the result's nodes are made in the same order; then the words are read.
    words = (*m)->words.get();
    if (auto ok = ensure_ids(**m); !ok) return fail(std::move(ok.error()));
  } else if (!words) {
    if (auto ok = ensure_ids(**m); !ok) return fail(std::move(ok.error()));
  }
  PyObject* pool_obj = (*m)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // Without the interpreter lock, so a cancellation from another thread
  // reaches the engine; a failure the budget caused is the budget's stop.
  const Matrix& matrix = (*m)->matrix;
  ExprPool& target = core(*pool);
  auto r = run_released([&] {
    if constexpr (reads_words) {
      if (words) return on_words(*words, target);
    }
    return op(matrix, target);
  });
  if (!r) {
    if (PyObject* stop = budget_stop_behind_failure()) return fail(PyErrValue::from_instance(stop));
    return fail(engine_error(r.error()));
  }
  return done(pool_obj, std::move(*r), core(*pool));
}

PyResult one_matrix(PyObject* pool, Matrix m, ExprPool&) { return matrix_to_py(pool, std::move(m)); }
PyResult matrix_list(PyObject* pool, std::vector<Matrix> ms, ExprPool&) {
  return matrices_to_pylist(pool, std::move(ms));
}
PyResult matrix_pair(PyObject* pool, std::pair<Matrix, Matrix> pm, ExprPool&) {
  Ref a = matrix_to_py(pool, std::move(pm.first));
  Ref b = matrix_to_py(pool, std::move(pm.second));
  return checked(PyTuple_Pack(2, a.get(), b.get()));
}

// "{} ≠ 0" for each id, in order.
std::vector<std::string> non_zero_texts(const IdList& ids, ExprPool& pool) {
  std::vector<std::string> texts;
  for (ExprId d : ids) {
    std::string text;
    SideCondition::non_zero(d).fmt(pool, text);
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace

PyResult py_matrix_det(PyObject* self, const Args&) {
  return with_matrix(
      self, [](const Matrix& m, ExprPool& pool) { return m.det(pool); },
      [](PyObject* pool, ExprId d, ExprPool&) { return PyResult(expr_to_py(pool, d)); }, matrix::det_of_words);
}

PyResult py_matrix_rank(PyObject* self, const Args&) {
  return with_matrix(self, linear_algebra::rank,
                     [](PyObject*, std::size_t r, ExprPool&) { return checked(PyLong_FromSize_t(r)); });
}

PyResult py_matrix_rref(PyObject* self, const Args&) {
  return with_matrix(
      self, linear_algebra::rref,
      [](PyObject* pool, linear_algebra::RrefResult r, ExprPool&) { return PyResult(matrix_to_py(pool, std::move(r.rref))); },
      matrix::rref_of_words);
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
    store_side_conditions(SideConditions::MatrixInverse,
                          non_zero_texts(linear_algebra::take_inverse_side_conditions(), core_pool));
    return PyResult(matrix_to_py(pool, std::move(inv)));
  });
}

namespace {

// An exact LU in fraction-free form (read into L and U when first needed),
// or the factors themselves.
struct LuOut {
  std::shared_ptr<const linear_algebra::FractionFreeLu> exact;
  linear_algebra::LuResult factors;
};

// Up to this many entries the factors of an exact LU wait for a method that
// needs them; reading those of a larger one (a gcd per entry) is left inside
// the call, where a budget or a cancellation can still stop the elimination
// before it.
constexpr std::size_t kDeferredLuMaxEntries = 64 * 64;

LinalgResult<LuOut> lu_out(std::optional<LinalgResult<std::shared_ptr<const linear_algebra::FractionFreeLu>>> exact,
                           const Matrix* m, ExprPool& pool) {
  if (!exact) {
    auto r = linear_algebra::lu(*m, pool);
    if (!r) return std::unexpected(r.error());
    return LuOut{nullptr, std::move(*r)};
  }
  if (!*exact) return std::unexpected(exact->error());
  const auto& lu = **exact;
  const std::size_t n = lu->perm.size();
  if (n * std::max(n, lu->cols) > kDeferredLuMaxEntries) return LuOut{nullptr, lu->factors(pool)};
  return LuOut{std::move(lu), {}};
}

}  // namespace

PyResult py_matrix_lu(PyObject* self, const Args&) {
  const auto on_nodes = [](const Matrix& m, ExprPool& pool) {
    return lu_out(linear_algebra::fraction_free_lu(m, pool), &m, pool);
  };
  const auto on_words = [](const WordEntries& w, ExprPool& pool) {
    auto exact = matrix::fraction_free_lu_of_words(w);
    if (!exact) {
      const Matrix m = w.to_matrix(pool);
      return lu_out(linear_algebra::fraction_free_lu(m, pool), &m, pool);
    }
    return lu_out(std::move(exact), nullptr, pool);
  };
  return with_matrix(self, on_nodes, [](PyObject* pool, LuOut r, ExprPool&) -> PyResult {
    const std::vector<std::size_t>& order = r.exact ? r.exact->perm : r.factors.perm;
    PyResult perm = checked(PyList_New(static_cast<Py_ssize_t>(order.size())));
    if (!perm) return perm;
    for (std::size_t k = 0; k < order.size(); ++k)
      PyList_SetItem(perm->get(), static_cast<Py_ssize_t>(k), PyLong_FromSize_t(order[k]));
    Ref l, u;
    if (r.exact) {
      l = pending_matrix_to_py(pool, [lu = r.exact](ExprPool& p) { return lu->l(p); });
      u = pending_matrix_to_py(pool, [lu = r.exact](ExprPool& p) { return lu->u(p); });
    } else {
      l = matrix_to_py(pool, std::move(r.factors.l));
      u = matrix_to_py(pool, std::move(r.factors.u));
    }
    return checked(PyTuple_Pack(3, l.get(), u.get(), perm->get()));
  }, AfterIds{on_words});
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

PyResult py_matrix_nullspace(PyObject* self, const Args&) {
  return with_matrix(self, linear_algebra::nullspace, matrix_list);
}

PyResult py_matrix_characteristic_polynomial(PyObject* self, const Args&) {
  return with_matrix(
      self, matrix::characteristic_polynomial,
      [](PyObject* pool, std::pair<ExprId, ExprId> pl, ExprPool&) {
        Ref p = expr_to_py(pool, pl.first);
        Ref l = expr_to_py(pool, pl.second);
        return checked(PyTuple_Pack(2, p.get(), l.get()));
      },
      AfterIds{matrix::characteristic_polynomial_of_words});
}

PyResult py_matrix_eigenvals(PyObject* self, const Args&) {
  return with_matrix(self, matrix::eigenvals, [](PyObject* pool, EigenList list, ExprPool&) -> PyResult {
    PyResult dict = checked(PyDict_New());
    if (!dict) return dict;
    for (const auto& [value, mult] : list) {
      Ref key = expr_to_py(pool, value);
      PyResult count = checked(PyLong_FromUnsignedLongLong(mult));
      if (!count) return count;
      if (PyDict_SetItem(dict->get(), key.get(), count->get()) < 0) return checked(nullptr);
    }
    return dict;
  });
}

PyResult py_matrix_eigenvects(PyObject* self, const Args&) {
  return with_matrix(self, matrix::eigenvects,
                     [](PyObject* pool, std::vector<EigenTriple> triples, ExprPool&) -> PyResult {
                       PyResult list = checked(PyList_New(static_cast<Py_ssize_t>(triples.size())));
                       if (!list) return list;
                       for (std::size_t k = 0; k < triples.size(); ++k) {
                         Ref value = expr_to_py(pool, triples[k].value);
                         PyResult count = checked(PyLong_FromUnsignedLongLong(triples[k].multiplicity));
                         if (!count) return count;
                         PyResult basis = matrices_to_pylist(pool, std::move(triples[k].basis));
                         if (!basis) return basis;
                         PyResult t = checked(PyTuple_Pack(3, value.get(), count->get(), basis->get()));
                         if (!t) return t;
                         PyList_SetItem(list->get(), static_cast<Py_ssize_t>(k), t->release());
                       }
                       return list;
                     });
}

PyResult py_matrix_diagonalize(PyObject* self, const Args&) {
  return with_matrix(self, matrix::diagonalize, matrix_pair);
}

PyResult py_matrix_jordan_form(PyObject* self, const Args&) {
  return with_matrix(self, linear_algebra::jordan_form, matrix_pair);
}

PyResult py_matrix_minimal_polynomial(PyObject* self, const Args&) {
  return with_matrix(
      self, [](const Matrix& m, ExprPool& pool) { return m.forward_minimal_polynomial(pool); },
      [](PyObject* pool, std::pair<ExprId, ExprId> gl, ExprPool&) { return PyResult(expr_to_py(pool, gl.first)); });
}

PyResult py_matrix_rational_canonical_form(PyObject* self, const Args&) {
  return with_matrix(
      self, [](const Matrix& m, ExprPool& pool) { return m.rational_canonical_form(pool); }, matrix_pair);
}

PyResult py_matrix_matrix_exp(PyObject* self, const Args&) {
  (void)exp_gate::take_side_conditions();
  clear_side_conditions(SideConditions::MatrixExp);
  return with_matrix(
      self, [](const Matrix& m, ExprPool& pool) { return m.matrix_exp(pool); },
      [](PyObject* pool, Matrix e, ExprPool& core_pool) {
        store_side_conditions(SideConditions::MatrixExp, non_zero_texts(exp_gate::take_side_conditions(), core_pool));
        return PyResult(matrix_to_py(pool, std::move(e)));
      });
}

}  // namespace vantorel::py
