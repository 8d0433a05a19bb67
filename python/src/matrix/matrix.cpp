// The Matrix class: construction with pool inference and value coercion,
// access, text form, arithmetic methods and operators.
#include "matrix/py_matrix.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <variant>

#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/budget/budget.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/kernel/pool.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

// Returned, not raised: Python then tries the other operand's method and raises TypeError itself
// if that declines too.
PyResult not_implemented_result() { return Ref::borrow(Py_NotImplemented); }

PyErrValue matrix_error(const MatrixError& e) { return PyErrValue::from_instance(to_pyerr(e)); }

// One row of `rows`: a list or tuple is read in place, any other sequence
// copied out (a str is refused, naming `rows`).
class RowItems {
 public:
  // Holds a reference to the row, so a list or tuple read in place outlives the reads. The checks
  // are exact: a subclass of list or tuple goes through sequence_items like other sequences.
  static PyExpected<RowItems> of(const Args& args, std::size_t i, PyObject* row) {
    RowItems r;
    r.row_ = Ref::borrow(row);
    if (PyList_CheckExact(row)) {
      r.list_ = true;
      // The size is fixed here. If a conversion later shrinks the list, item() fails with the
      // list's own IndexError; items added later are not read.
      r.size_ = static_cast<std::size_t>(PyList_Size(row));
    } else if (PyTuple_CheckExact(row)) {
      r.size_ = static_cast<std::size_t>(PyTuple_Size(row));
    } else {
      auto items = sequence_items(row);
      if (!items) return fail(args.argument_error(i, std::move(items.error())));
      r.copied_ = std::move(*items);
      r.size_ = r.copied_.size();
    }
    return r;
  }
  std::size_t size() const { return size_; }
  // Item k as a new reference: a conversion may run Python code that
  // changes the row, and an item it drops must stay alive meanwhile.
  PyExpected<Ref> item(std::size_t k) const {
    // An empty copied_ means the row is read in place, or that a copied sequence had no items. In
    // the second case size() is 0, so a caller that stays below it does not get here with a null
    // row kind.
    if (!copied_.empty()) return Ref::borrow(copied_[k].get());
    const auto at = static_cast<Py_ssize_t>(k);
    // Both calls check the bounds and return a borrowed pointer, which the Ref below turns into an
    // owned one.
    PyObject* obj = list_ ? PyList_GetItem(row_.get(), at) : PyTuple_GetItem(row_.get(), at);
    if (!obj) return fail_pending();
    return Ref::borrow(obj);
  }

 private:
  Ref row_;
  std::vector<Ref> copied_;
  std::size_t size_ = 0;
  bool list_ = false;
};

// Reads argument i as a sequence of rows without converting their entries. An empty outer sequence
// gives an empty vector, which the caller must refuse before it looks at the first row.
PyExpected<std::vector<RowItems>> object_rows(const Args& args, std::size_t i) {
  auto outer = sequence_arg(args, i);
  if (!outer) return fail(std::move(outer.error()));
  std::vector<RowItems> rows;
  rows.reserve(outer->size());
  for (const Ref& row : *outer) {
    auto items = RowItems::of(args, i, row.get());
    if (!items) return fail(std::move(items.error()));
    rows.push_back(std::move(*items));
  }
  return rows;
}

// The pool of the first Expr or DerivedResult among the entries, or null.
PyExpected<PyObject*> entries_pool(const std::vector<RowItems>& rows) {
  // Scans row by row and stops at the first owner found, so a later entry from a different pool is
  // not noticed here; the conversion of the entries deals with it.
  for (const RowItems& row : rows)
    for (std::size_t k = 0; k < row.size(); ++k) {
      auto item = row.item(k);
      if (!item) return fail(std::move(item.error()));
      if (PyObject* pool_obj = pool_of_value(item->get())) return pool_obj;
    }
  return nullptr;
}

// An Integer or Rational node whose parts fit words, as words.
std::optional<WordRatio> node_words(const ExprPool& pool, ExprId id) {
  // The integer 7 becomes 7/1 and the rational 3/4 becomes 3/4, while 2^70 gives nothing. The fit
  // must be tested first, because mpz_get_si returns only the low bits of a number that does not
  // fit a long.
  const ExprData& node = pool.node(id);
  if (const auto* z = node.get_if<node::Integer>()) {
    if (!mpz_fits_slong_p(z->value.get())) return std::nullopt;
    return WordRatio{mpz_get_si(z->value.get()), 1};
  }
  if (const auto* q = node.get_if<node::Rational>()) {
    mpz_srcptr n = mpq_numref(q->value.get()), d = mpq_denref(q->value.get());
    if (!mpz_fits_slong_p(n) || !mpz_fits_slong_p(d)) return std::nullopt;
    return WordRatio{mpz_get_si(n), mpz_get_si(d)};
  }
  return std::nullopt;
}

// Every entry as words: ints and Fractions of word-sized parts, and Integer
// and Rational nodes of the pool that fit words. Nothing when some entry is
// anything else or the rows are ragged: the general route reads those (and
// says what is wrong).
PyExpected<std::optional<WordEntries>> word_entries(const std::vector<RowItems>& rows, PyObject* pool_obj,
                                                    const ExprPool& pool) {
  using Result = std::optional<WordEntries>;
  WordEntries out;
  out.rows = rows.size();
  // Needs at least one row; matrix_from_args has refused an empty list by now. The first row sets
  // the width that the others are compared with.
  out.cols = rows.front().size();
  out.num.reserve(out.rows * out.cols);
  out.den.reserve(out.rows * out.cols);
  for (const RowItems& row : rows) {
    if (row.size() != out.cols) return Result();
    for (std::size_t k = 0; k < row.size(); ++k) {
      auto item = row.item(k);
      if (!item) return fail(std::move(item.error()));
      // Three outcomes: a failure is a Python error and is passed on, a value is a plain number,
      // and an empty result means the entry may still be an Expr whose node is a number.
      auto word = py_word_number(item->get());
      if (!word) return fail(std::move(word.error()));
      if (!*word) {
        if (!is_instance_of(item->get(), type_object<PyExpr>())) return Result();
        auto e = extract_ref<PyExpr>(item->get());
        // An Expr of another pool is no error at this point; like a symbol, it sends the whole
        // matrix to the general route.
        if (!e || (*e)->pool.get() != pool_obj) return Result();
        word = node_words(pool, (*e)->id);
        if (!*word) return Result();
      }
      // Numerators and denominators go to parallel arrays in row-major order: [[1, 2/3], [4, 5]]
      // gives 1 2 4 5 and 1 3 1 1.
      out.num.push_back((*word)->num);
      out.den.push_back((*word)->den);
    }
  }
  return Result(std::move(out));
}

// Shared by the constructor and from_rows. The entries are passed over up to three times: to find
// the pool, to try them as words, and, if that yields nothing, to make nodes of them. Each pass
// fetches the items anew through RowItems::item.
PyExpected<PyMatrix> matrix_from_args(const Args& args) {
  auto rows = object_rows(args, 0);
  if (!rows) return fail(std::move(rows.error()));
  if (rows->empty()) return fail(value_error("Matrix must have at least one row"));
  auto found = entries_pool(*rows);
  if (!found) return fail(std::move(found.error()));
  PyObject* pool_obj = *found;
  if (!pool_obj)
    return fail(type_error(
        "Matrix.from_rows could not determine an ExprPool: at least one entry must be an Expr or DerivedResult "
        "(bare int/float entries are coerced into that pool, but the pool cannot be inferred from numbers alone)"));
  // The pool object stays alive while the Matrix under construction holds it.
  Ref pool_ref = Ref::borrow(pool_obj);
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // Plain numbers stay words until a method needs nodes.
  auto words = word_entries(*rows, pool_obj, core(*pool));
  if (!words) return fail(std::move(words.error()));
  // The Matrix member is only a placeholder here and the pending flag is set, so ensure_ids must
  // run before a method reads it.
  if (*words)
    return PyMatrix{Matrix(), std::move(pool_ref), std::make_shared<const WordEntries>(std::move(**words)), true};
  // The general route converts each entry to a node of the pool, including the plain numbers that
  // word_entries had already read before it gave up.
  std::vector<IdList> ids;
  ids.reserve(rows->size());
  for (const RowItems& row : *rows) {
    IdList r;
    r.reserve(row.size());
    for (std::size_t k = 0; k < row.size(); ++k) {
      auto item = row.item(k);
      if (!item) return fail(std::move(item.error()));
      auto id = coerce_in_pool(pool_obj, &core(*pool), item->get());
      if (!id) return fail(std::move(id.error()));
      r.push_back(*id);
    }
    ids.push_back(std::move(r));
  }
  // Rows of unequal length get this far, since nothing above compares them on this route, and the
  // error from this call reports them.
  auto m = Matrix::from_rows(std::move(ids));
  if (!m) return fail(matrix_error(m.error()));
  return PyMatrix{std::move(*m), std::move(pool_ref), {}};
}

// The way in for methods that read nodes: after it succeeds, the matrix member is filled in. The
// methods below call it before they borrow the pool for their own work, as ensure_ids borrows the
// pool itself.
PyExpected<Shared<PyMatrix>> self_matrix(PyObject* self) {
  auto m = extract_ref<PyMatrix>(self);
  if (!m) return m;
  if (auto ok = ensure_ids(**m); !ok) return fail(std::move(ok.error()));
  return m;
}

// Both operands as matrices of one pool; nothing when either is no Matrix.
PyExpected<std::optional<std::pair<Shared<PyMatrix>, Shared<PyMatrix>>>> matrix_pair(PyObject* a, PyObject* b) {
  PyTypeObject* type = type_object<PyMatrix>();
  // An empty result is not an error, so an operator can answer NotImplemented. A mismatch of
  // pools, by contrast, fails outright.
  if (!is_instance_of(a, type) || !is_instance_of(b, type)) return std::nullopt;
  auto x = extract_ref<PyMatrix>(a);
  if (!x) return fail(std::move(x.error()));
  auto y = extract_ref<PyMatrix>(b);
  if (!y) return fail(std::move(y.error()));
  // Ids of another pool would be read in this one as if they were its own.
  if ((*x)->pool.get() != (*y)->pool.get()) return fail(pool_mismatch());
  // When both operands are the same object, as in m @ m, the second round finds the flag cleared
  // and does nothing.
  for (const auto* m : {&*x, &*y})
    if (auto ok = ensure_ids(**m); !ok) return fail(std::move(ok.error()));
  return std::make_pair(std::move(*x), std::move(*y));
}

// The `other` argument as a Matrix of self's pool.
PyExpected<std::pair<Shared<PyMatrix>, Shared<PyMatrix>>> matrix_argument(PyObject* self, const Args& args) {
  // Testing the type here lets the error name the argument. It also means matrix_pair cannot come
  // back empty for a Matrix receiver, which the double dereference below relies on.
  if (!is_instance_of(args[0], type_object<PyMatrix>()))
    return fail(args.argument_error(0, conversion_error(args[0], "Matrix")));
  auto pair = matrix_pair(self, args[0]);
  if (!pair) return fail(std::move(pair.error()));
  return std::move(**pair);
}

// A binary core operation on two matrices of one pool.
template <class Op>
PyResult binary_matrix_op(const Shared<PyMatrix>& a, const Shared<PyMatrix>& b, Op op) {
  // Borrowing one pool is enough, because matrix_pair has established that both operands share it.
  // The operation runs with the interpreter lock held, unlike the powers further down.
  auto pool = borrow_pool(a->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  MatrixResult<Matrix> r = op(a->matrix, b->matrix, core(*pool));
  if (!r) return fail(matrix_error(r.error()));
  return matrix_to_py(a->pool.get(), std::move(*r));
}

template <class Op>
PyResult operator_slot(PyObject* a, PyObject* b, Op op) {
  // Failure raises, an empty pair becomes NotImplemented, and a full pair is computed.
  auto pair = matrix_pair(a, b);
  if (!pair) return fail(std::move(pair.error()));
  if (!*pair) return not_implemented_result();
  return binary_matrix_op((*pair)->first, (*pair)->second, op);
}

// Named once because the multiply method and the * and @ operators all use it.
MatrixResult<Matrix> product(const Matrix& a, const Matrix& b, ExprPool& pool) { return a.mul(b, pool); }

// A scalar of the matrix's pool: an Expr or DerivedResult of it, or a
// number interned into it; nothing for any other value.
PyExpected<std::optional<ExprId>> scalar_of(PyObject* pool_obj, PyObject* value) {
  // A value that belongs to a pool is settled here: one of another pool raises the mismatch error
  // instead of counting as no scalar, so m * x tells the user what is wrong.
  if (PyObject* owner = pool_of_value(value)) {
    if (owner != pool_obj) return fail(pool_mismatch());
    auto id = coerce_to_expr(pool_obj, value);
    if (!id) return fail(std::move(id.error()));
    return std::optional<ExprId>(*id);
  }
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // Reached only by values without a pool. An empty result passes through, and each caller decides
  // what it means: a TypeError in scalar_mul, NotImplemented in the * operator.
  return py_to_rational(core(*pool), value);
}

PyResult scaled(const Shared<PyMatrix>& m, ExprId s) {
  auto pool = borrow_pool(m->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  return matrix_to_py(m->pool.get(), m->matrix.scalar_mul(s, core(*pool)));
}

}  // namespace

// Fills in the matrix on first need, from the words if there are any and otherwise by calling
// make. It writes through a const reference, since the value the matrix stands for stays the same.
// The flag is cleared last, so after a failed borrow the matrix is still pending and a later call
// can try again.
PyExpected<void> ensure_ids(const PyMatrix& m) {
  if (!m.ids_pending) return {};
  auto pool = borrow_pool(m.pool.get());
  if (!pool) return fail(std::move(pool.error()));
  m.matrix = m.words ? m.words->to_matrix(core(*pool)) : m.make(core(*pool));
  // Frees what the function captured; for the L and U of an exact LU that is a share of the
  // elimination. The words are kept, because some routines in algebra.cpp read them after the ids
  // exist.
  m.make = nullptr;
  m.ids_pending = false;
  return {};
}

// The result carries no words, so later algebra on it takes the routines that read nodes.
Ref matrix_to_py(PyObject* pool, Matrix m) { return wrap(PyMatrix{std::move(m), Ref::borrow(pool), {}}); }

// The function runs at the first ensure_ids, possibly long after the call that created it, so it
// must own whatever it captures. The pool comes to it as a parameter at that time.
Ref pending_matrix_to_py(PyObject* pool, std::function<Matrix(ExprPool&)> make) {
  return wrap(PyMatrix{Matrix(), Ref::borrow(pool), {}, true, std::move(make)});
}

PyResult matrices_to_pylist(PyObject* pool, std::vector<Matrix> ms) {
  PyResult list = checked(PyList_New(static_cast<Py_ssize_t>(ms.size())));
  if (!list) return list;
  // PyList_SetItem takes over the reference, hence the release().
  for (std::size_t k = 0; k < ms.size(); ++k)
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(k), matrix_to_py(pool, std::move(ms[k])).release());
  return list;
}

// Builds the object as the type Python asked for, so a subclass of Matrix gets instances of its
// own type.
PyResult py_matrix_new(PyTypeObject* type, const Args& args) {
  auto m = matrix_from_args(args);
  if (!m) return fail(std::move(m.error()));
  return create_object_of_type(std::move(*m), type);
}

// Accepts the same rows as the constructor but creates a plain Matrix, whatever its first
// parameter is.
PyResult py_matrix_from_rows(PyObject*, const Args& args) {
  auto m = matrix_from_args(args);
  if (!m) return fail(std::move(m.error()));
  return create_object(std::move(*m));
}

// Even a size query goes through self_matrix, because the placeholder inside a pending matrix does
// not have the real dimensions. The same holds for cols and shape.
PyResult py_matrix_rows(PyObject* self) {
  auto m = self_matrix(self);
  if (!m) return fail(std::move(m.error()));
  return checked(PyLong_FromSize_t((*m)->matrix.rows));
}

PyResult py_matrix_cols(PyObject* self) {
  auto m = self_matrix(self);
  if (!m) return fail(std::move(m.error()));
  return checked(PyLong_FromSize_t((*m)->matrix.cols));
}

PyResult py_matrix_shape(PyObject* self, const Args&) {
  auto m = self_matrix(self);
  if (!m) return fail(std::move(m.error()));
  // The format code n reads a Py_ssize_t from the variable arguments, so the casts are required.
  return checked(Py_BuildValue("(nn)", static_cast<Py_ssize_t>((*m)->matrix.rows),
                               static_cast<Py_ssize_t>((*m)->matrix.cols)));
}

PyResult py_matrix_get(PyObject* self, const Args& args) {
  auto m = self_matrix(self);
  if (!m) return fail(std::move(m.error()));
  auto r = u64_arg(args, 0);
  if (!r) return fail(std::move(r.error()));
  auto c = u64_arg(args, 1);
  if (!c) return fail(std::move(c.error()));
  const Matrix& mat = (*m)->matrix;
  // Both indices are unsigned, so one upper bound each is enough: in a 2x3 matrix (1, 2) is the
  // last entry and (2, 0) is refused.
  if (*r >= mat.rows || *c >= mat.cols)
    return fail(PyErrValue::lazy(PyExc_IndexError, fmt::format("matrix index ({}, {}) out of range for a {}x{} matrix",
                                                               *r, *c, mat.rows, mat.cols)));
  return expr_to_py((*m)->pool.get(), mat.at(*r, *c));
}

PyResult py_matrix_to_list(PyObject* self, const Args&) {
  auto m = self_matrix(self);
  if (!m) return fail(std::move(m.error()));
  const Matrix& mat = (*m)->matrix;
  PyResult out = checked(PyList_New(static_cast<Py_ssize_t>(mat.rows)));
  if (!out) return out;
  for (std::size_t i = 0; i < mat.rows; ++i) {
    // A plain pointer, as PyList_SetItem hands the finished row over to the outer list below.
    PyObject* row = PyList_New(static_cast<Py_ssize_t>(mat.cols));
    if (!row) return fail_pending();
    for (std::size_t j = 0; j < mat.cols; ++j)
      PyList_SetItem(row, static_cast<Py_ssize_t>(j), expr_to_py((*m)->pool.get(), mat.at(i, j)).release());
    PyList_SetItem(out->get(), static_cast<Py_ssize_t>(i), row);
  }
  return out;
}

PyResult py_matrix_transpose(PyObject* self, const Args&) {
  auto m = self_matrix(self);
  if (!m) return fail(std::move(m.error()));
  return matrix_to_py((*m)->pool.get(), (*m)->matrix.transpose());
}

PyResult py_matrix_trace(PyObject* self, const Args&) {
  auto m = self_matrix(self);
  if (!m) return fail(std::move(m.error()));
  const Matrix& mat = (*m)->matrix;
  // Must come before the diagonal is read: with more rows than columns, at(i, i) would run past
  // the last column.
  if (!mat.is_square()) return fail(value_error("trace() requires a square matrix"));
  auto pool = borrow_pool((*m)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  // The diagonal is summed by a single add over all its entries, so [[a, b], [c, d]] gives the sum
  // of a and d without intermediate nodes.
  IdList diagonal;
  for (std::size_t i = 0; i < mat.rows; ++i) diagonal.push_back(mat.at(i, i));
  return expr_to_py((*m)->pool.get(), core(*pool).add(std::move(diagonal)));
}

PyResult py_matrix_multiply(PyObject* self, const Args& args) {
  // Unlike the operators, the method refuses an argument that is no Matrix with an error of its
  // own.
  auto pair = matrix_argument(self, args);
  if (!pair) return fail(std::move(pair.error()));
  return binary_matrix_op(pair->first, pair->second, product);
}

PyResult py_matrix_hadamard(PyObject* self, const Args& args) {
  auto pair = matrix_argument(self, args);
  if (!pair) return fail(std::move(pair.error()));
  return binary_matrix_op(pair->first, pair->second,
                          [](const Matrix& a, const Matrix& b, ExprPool& pool) { return a.hadamard(b, pool); });
}

PyResult py_matrix_scalar_mul(PyObject* self, const Args& args) {
  auto m = self_matrix(self);
  if (!m) return fail(std::move(m.error()));
  auto s = scalar_of((*m)->pool.get(), args[0]);
  if (!s) return fail(std::move(s.error()));
  // A method call has no other operand to turn to, so a value that is no scalar is an error here.
  if (!*s) return fail(type_error("scalar_mul expects a scalar (Expr, DerivedResult, int, or float)"));
  return scaled(*m, **s);
}

PyResult py_matrix_simplify(PyObject* self, const Args&) {
  auto m = self_matrix(self);
  if (!m) return fail(std::move(m.error()));
  auto pool = borrow_pool((*m)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  return matrix_to_py((*m)->pool.get(), (*m)->matrix.simplify(core(*pool)));
}

PyResult py_matrix_repr(PyObject* self) {
  auto m = self_matrix(self);
  if (!m) return fail(std::move(m.error()));
  auto pool = borrow_pool((*m)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  const std::string text = (*m)->matrix.fmt_display(core(*pool));
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// Python may call an operator slot with the Matrix on either side, so neither operand can be
// assumed to be one; operator_slot sorts that out.
PyResult py_matrix_add(PyObject* a, PyObject* b) {
  return operator_slot(a, b, [](const Matrix& x, const Matrix& y, ExprPool& pool) { return x.add(y, pool); });
}

PyResult py_matrix_sub(PyObject* a, PyObject* b) {
  return operator_slot(a, b, [](const Matrix& x, const Matrix& y, ExprPool& pool) { return x.sub(y, pool); });
}

PyResult py_matrix_matmul(PyObject* a, PyObject* b) { return operator_slot(a, b, product); }

PyResult py_matrix_mul(PyObject* a, PyObject* b) {
  PyTypeObject* type = type_object<PyMatrix>();
  // If the left operand is no Matrix, the slot was reached through the right one, so the roles of
  // matrix and scalar are swapped.
  const bool left = is_instance_of(a, type);
  if (left && is_instance_of(b, type)) return operator_slot(a, b, product);
  // m * scalar, or scalar * m.
  PyObject* mat_obj = left ? a : b;
  auto m = self_matrix(mat_obj);
  if (!m) return fail(std::move(m.error()));
  auto s = scalar_of((*m)->pool.get(), left ? b : a);
  if (!s) return fail(std::move(s.error()));
  if (!*s) return not_implemented_result();
  return scaled(*m, **s);
}

namespace {
using linear_algebra::RationalRows;
using Folded = std::expected<RationalRows, budget::BudgetExceeded>;

// The bits of the largest numerator or denominator.
std::size_t widest(const RationalRows& m) {
  // The binary size is exact, and it is 1 for zero. For 5/16 the parts take 3 and 5 bits, so that
  // entry counts as 5.
  std::size_t bits = 0;
  for (const auto& row : m)
    for (const BigRat& v : row)
      bits = std::max({bits, mpz_sizeinbase(mpq_numref(v.get()), 2), mpz_sizeinbase(mpq_denref(v.get()), 2)});
  return bits;
}

// x·y, or the stop: the budget is checked at every row, and under a memory
// limit a product whose entries would not fit what is left of it is refused
// before it is formed (its entries need about the sum of the operands' bits).
Folded rational_product(const RationalRows& x, const RationalRows& y) {
  // Both operands must be square and of this size, as all the loops below run to it.
  const std::size_t size = x.size();
  if (budget::is_budget_active()) {
    // The leading 2 counts numerator and denominator, and bit_width(size) leaves room for the
    // carries of adding up size terms. For 2x2 operands whose widest parts are 10 bits each: (10 +
    // 10 + 2) / 8 + 1 = 3 bytes a part, times 2 * 2 * 2 parts, makes 24 bytes.
    const std::uint64_t predicted = 2 * size * size * ((widest(x) + widest(y) + std::bit_width(size)) / 8 + 1);
    if (auto ok = budget::check_room(predicted); !ok) return std::unexpected(ok.error());
  }
  RationalRows out(size, std::vector<BigRat>(size));
  for (std::size_t i = 0; i < size; ++i) {
    if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
    for (std::size_t j = 0; j < size; ++j) {
      BigRat sum;
      for (std::size_t l = 0; l < size; ++l) sum = sum + x[i][l] * y[l][j];
      out[i][j] = std::move(sum);
    }
  }
  return out;
}

// a^n of a square matrix of rationals, n ≥ 1, multiplied out exactly by
// repeated squaring: the entries are numbers at every step instead of trees
// that grow with n, and a memory limit stops the growth before it is passed.
Folded rational_power(const RationalRows& a, std::uint64_t n) {
  // Empty stands for the identity, which saves a product at the first set bit. For n = 13, binary
  // 1101, acc becomes a, then a^5 and then a^13, while square runs through a, a^2, a^4 and a^8.
  std::optional<RationalRows> acc;
  RationalRows square = a;
  for (;;) {
    if (n & 1) {
      if (!acc) {
        acc = square;
      } else {
        auto next = rational_product(*acc, square);
        if (!next) return next;
        acc = std::move(*next);
      }
    }
    n >>= 1;
    // Leaves before squaring again, since that square would be the largest of all and go unused.
    // With n at least 1 some bit was set, so acc holds a value; n = 0 would break this.
    if (n == 0) return std::move(*acc);
    auto next = rational_product(square, square);
    if (!next) return next;
    square = std::move(*next);
  }
}
}  // namespace

PyResult py_matrix_pow(PyObject* a, PyObject* b, PyObject* c) {
  // The third operand is the modulus of pow(a, b, c), which is not supported; for ** it is None.
  // The first operand is tested because 2 ** m reaches this slot as well.
  if (!is_instance_of(a, type_object<PyMatrix>()) || (c && c != Py_None)) return not_implemented_result();
  // Takes ints and objects with __index__ but not floats, so m ** 2.0 ends as NotImplemented. The
  // error has to be cleared, because a result must not be returned with an exception set.
  Ref index = Ref::steal(PyNumber_Index(b));
  if (!index) {
    PyErr_Clear();
    return not_implemented_result();
  }
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // An exponent beyond a long long sets overflow, with either sign. A result of -1 is also a
  // legitimate value, so it counts as a failure only when an exception is pending; a true -1 goes
  // on to the message below.
  if (overflow != 0 || (n == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return not_implemented_result();
  }
  if (n < 0)
    return fail(type_error(
        "matrix power requires a non-negative integer exponent (matrix inverse for negative powers is not "
        "supported via **; use .inverse())"));
  auto m = self_matrix(a);
  if (!m) return fail(std::move(m.error()));
  const Matrix& base = (*m)->matrix;
  if (!base.is_square())
    return fail(matrix_error(MatrixError::dimension_mismatch(
        fmt::format("cannot raise a non-square {}×{} matrix to a power", base.rows, base.cols))));
  auto pool = borrow_pool((*m)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  // Handled apart because both routes below start from the first power: rational_power needs n of
  // at least 1, and the loop of products begins with the base itself.
  if (n == 0) return matrix_to_py((*m)->pool.get(), Matrix::identity(base.rows, core(*pool)));
  // A base that can be read as a grid of rationals is multiplied out as numbers; otherwise the
  // products are formed symbolically.
  if (auto grid = linear_algebra::rational_grid(base, core(*pool))) {
    // Without the interpreter lock, so a cancellation from another thread
    // reaches it.
    auto folded = run_released([&] { return rational_power(*grid, static_cast<std::uint64_t>(n)); });
    // The exception is made only after the released section has ended, since creating Python
    // objects needs the interpreter lock.
    if (!folded) return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, folded.error())));
    IdList entries;
    entries.reserve(base.rows * base.cols);
    // The numbers become nodes only now, for the final power alone, row by row to match the flat
    // order of the Matrix entries.
    for (auto& row : *folded)
      for (auto& v : row) entries.push_back(core(*pool).from_big_rational(std::move(v)));
    return matrix_to_py((*m)->pool.get(), Matrix(base.rows, base.cols, std::move(entries)));
  }
  // No repeated squaring: n − 1 products, each charged one budget step and
  // checked against cancellation, so a budget stops a huge exponent. Without
  // the interpreter lock, so a cancellation from another thread reaches it.
  using Step = std::expected<void, std::variant<BudgetExceeded, MatrixError>>;
  // Starts as the first power, so the loop from k = 1 makes three products for n = 4 and none for
  // n = 1, which returns a copy of the base.
  Matrix acc = base;
  ExprPool& target = core(*pool);
  // The two kinds of error travel out of the released section as plain values, and the code after
  // it turns each into its own Python exception once the lock is held again.
  const Step done = run_released([&]() -> Step {
    for (long long k = 1; k < n; ++k) {
      if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
      auto next = acc.mul(base, target);
      if (!next) return std::unexpected(next.error());
      acc = std::move(*next);
    }
    return {};
  });
  if (!done) {
    if (const auto* stop = std::get_if<BudgetExceeded>(&done.error()))
      return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop)));
    return fail(matrix_error(std::get<MatrixError>(done.error())));
  }
  return matrix_to_py((*m)->pool.get(), std::move(acc));
}

}  // namespace vantorel::py
