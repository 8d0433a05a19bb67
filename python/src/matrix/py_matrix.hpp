#pragma once
// The Matrix class: a core Matrix and the ExprPool its entries belong to.
// Construction, access, arithmetic and operators are in matrix.cpp, the
// algebra methods (det, rank, rref, inverse, factorisations) in algebra.cpp.
#include <Python.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/matrix/matrix.hpp"
#include "core/matrix/word_entries.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyConstructFn py_matrix_new;
PyArgsFn py_matrix_from_rows, py_matrix_shape, py_matrix_get, py_matrix_to_list, py_matrix_transpose,
    py_matrix_trace, py_matrix_multiply, py_matrix_scalar_mul, py_matrix_hadamard,
    py_matrix_simplify;
PyUnaryFn py_matrix_rows, py_matrix_cols, py_matrix_repr;
PyBinaryFn py_matrix_add, py_matrix_sub, py_matrix_mul, py_matrix_matmul;
PyTernaryFn py_matrix_pow;

// algebra.cpp
PyArgsFn py_matrix_det, py_matrix_rank, py_matrix_rref, py_matrix_row_space, py_matrix_column_space,
    py_matrix_inverse, py_matrix_lu, py_matrix_qr, py_matrix_cholesky, py_matrix_nullspace,
    py_matrix_characteristic_polynomial, py_matrix_eigenvals, py_matrix_eigenvects,
    py_matrix_diagonalize, py_matrix_jordan_form, py_matrix_minimal_polynomial,
    py_matrix_rational_canonical_form, py_matrix_matrix_exp;

inline constexpr const char* kInverseDoc =
    "The inverse. Rational matrices are inverted exactly by Gauss–Jordan elimination. For a symbolic M the "
    "adjugate form adj(M)/det(M) is returned whenever det(M) is proven not to be the zero function; that "
    "genericity hypothesis is listed by matrix_inverse_side_conditions().";

// The one class Python code may derive from.
struct PyMatrix {
  // The entries as ids. A matrix built from plain numbers holds them as
  // `words` and leaves this empty (ids_pending) until a method needs nodes:
  // det and rref read the words themselves, so a one-shot call interns only
  // its result. ensure_ids fills it, under the interpreter lock.
  mutable Matrix matrix;
  Ref pool;  // the ExprPool of every entry
  std::shared_ptr<const WordEntries> words;
  mutable bool ids_pending = false;
  // Without words, a pending matrix is made by this (a factor of an exact
  // LU, read from its fraction-free form when first needed).
  mutable std::function<Matrix(ExprPool&)> make;

  static constexpr ClassTraits kTraits{.subclassable = true};
  static constexpr MethodRow kMethods[] = {
      {"from_rows", "(rows)", &py_matrix_from_rows,
       "Build a matrix from a list of rows. Entries may be Expr, DerivedResult (its value) or Python numbers "
       "(int, Fraction, Decimal, float); the pool is that of the first Expr or DerivedResult entry, and the "
       "numbers are coerced into it. A matrix of numbers alone raises TypeError: its pool cannot be inferred.",
       MethodRow::kStatic},
      {"shape", "()", &py_matrix_shape, "The shape as a (rows, cols) tuple."},
      {"trace", "()", &py_matrix_trace, "Sum of diagonal entries (trace)."},
      {"get", "(r, c)", &py_matrix_get},
      {"transpose", "()", &py_matrix_transpose},
      {"multiply", "(other)", &py_matrix_multiply,
       "The matrix product self·other, the same as `self @ other` and `self * other`; MatrixError E-MAT-001 "
       "when the inner dimensions differ."},
      {"scalar_mul", "(other)", &py_matrix_scalar_mul,
       "Every entry multiplied by a scalar (Expr, DerivedResult, int or float), unsimplified; the same as "
       "`self * scalar`."},
      {"hadamard", "(other)", &py_matrix_hadamard,
       "The entrywise product of two matrices of the same shape. It is a named method only, so that `*` always "
       "means the matrix product."},
      {"det", "()", &py_matrix_det},
      {"characteristic_polynomial_lambda_minus_m", "()", &py_matrix_characteristic_polynomial,
       "det(λI − M) and the fresh λ symbol used in that polynomial."},
      {"eigenvals", "()", &py_matrix_eigenvals,
       "Dictionary mapping each eigenvalue expression to its algebraic multiplicity. The keys are in "
       "printed-form order and the list is checked numerically as the spectrum; EigenError E-EIGEN-008 when "
       "the check refutes it. A list the check cannot evaluate is returned unchecked, except on the symbolic "
       "3×3 route, whose principal-branch cube roots must be confirmed (EigenError E-EIGEN-004 otherwise)."},
      {"eigenvects", "()", &py_matrix_eigenvects,
       "Triples (eigenvalue, multiplicity, list of column eigenvectors)."},
      {"diagonalize", "()", &py_matrix_diagonalize, "(P, D) with M·P = P·D when the matrix is diagonalizable."},
      {"nullspace", "()", &py_matrix_nullspace},
      {"rank", "()", &py_matrix_rank},
      {"rref", "()", &py_matrix_rref},
      {"column_space", "()", &py_matrix_column_space},
      {"row_space", "()", &py_matrix_row_space},
      {"lu", "()", &py_matrix_lu},
      {"qr", "()", &py_matrix_qr},
      {"cholesky", "()", &py_matrix_cholesky},
      {"jordan_form", "()", &py_matrix_jordan_form,
       "(P, J) with M·P = P·J: one upper Jordan block per chain, eigenvalues in the order of eigenvals, the "
       "blocks of one eigenvalue in descending size."},
      {"rational_canonical_form", "()", &py_matrix_rational_canonical_form},
      {"minimal_polynomial", "()", &py_matrix_minimal_polynomial},
      {"matrix_exp", "()", &py_matrix_matrix_exp,
       "e^M, correct for defective as well as diagonalizable matrices ([[0, 1], [0, 0]] has exponential "
       "[[1, 1], [0, 1]]). It is checked against an independently computed e^M and withheld with "
       "LinearAlgebraError E-LINALG-011 when the two disagree or nothing confirms the eigenvalue list is the "
       "spectrum; for a symbolic M whose eigenvalues can coincide the generic answer is returned with its "
       "hypothesis listed by matrix_exp_side_conditions()."},
      {"inverse", "()", &py_matrix_inverse, kInverseDoc},
      {"simplify", "()", &py_matrix_simplify},
      {"to_list", "()", &py_matrix_to_list},
  };
  static constexpr PropertyRow kProperties[] = {{"rows", &py_matrix_rows}, {"cols", &py_matrix_cols}};
  static constexpr SlotTable kSlots{
      .repr = &py_matrix_repr,
      .add = &py_matrix_add,
      .subtract = &py_matrix_sub,
      .multiply = &py_matrix_mul,
      .matrix_multiply = &py_matrix_matmul,
      .power = &py_matrix_pow,
  };
  static constexpr ConstructImpl kConstruct = &py_matrix_new;
};

// Makes the entries of a pending matrix (plain numbers, or a factor not read
// yet), once.
PyExpected<void> ensure_ids(const PyMatrix& m);

// A new Matrix object of the pool object `pool` (the way every engine result
// that is a matrix reaches Python).
Ref matrix_to_py(PyObject* pool, Matrix m);
// A Matrix object whose entries `make` gives when a method first needs them.
Ref pending_matrix_to_py(PyObject* pool, std::function<Matrix(ExprPool&)> make);
// A list of Matrix objects.
PyResult matrices_to_pylist(PyObject* pool, std::vector<Matrix> ms);

}  // namespace vantorel::py
