#pragma once
// Small helpers shared by the files of linear_algebra (not a public header).
#include <gmp.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/flint/matrix.hpp"
#include "core/kernel/expr.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel::linear_algebra {

// The default simplifier's value.
ExprId S(ExprId id, ExprPool& pool);
// simplify(e^−1), the power built with the Integer −1.
ExprId reciprocal(ExprId e, ExprPool& pool);
// simplify(x + simplify(−1 · simplify(d · y))): one elimination update.
ExprId minus_product(ExprId x, ExprId d, ExprId y, ExprPool& pool);
// target −= f·x.
void submul(mpq_ptr target, mpq_srcptr f, mpq_srcptr x, BigRat& scratch);
// Rows of equal length as a matrix.
Matrix rows_to_matrix(const std::vector<IdList>& rows, std::size_t cols);

// Exact rationals as pool nodes, from a FLINT numerator and a positive
// denominator in lowest terms. Results repeat small values (the zeros and
// ones of a reduced form, the identity's): each distinct one is interned once.
class RationalInterner {
 public:
  explicit RationalInterner(ExprPool& pool) : pool_(pool) {}
  ExprId operator()(const fmpz_t num, const fmpz_t den);

 private:
  ExprPool& pool_;
  std::unordered_map<std::uint64_t, ExprId> small_;
};

// A FLINT rational matrix (rows × cols), the exact engine of the rational
// paths whose result does not depend on the elimination order: the reduced
// row echelon form, the inverse and the determinant are unique.
class FlintMatrix {
 public:
  FlintMatrix(std::size_t rows, std::size_t cols);
  explicit FlintMatrix(const std::vector<std::vector<BigRat>>& grid, std::size_t cols);
  // The entries of m (same shape) when each has an exact rational value
  // (entry_to_rational); Integer and Rational nodes are read in place.
  bool assign(const Matrix& m, const ExprPool& pool);
  FlintMatrix(const FlintMatrix&) = delete;
  FlintMatrix& operator=(const FlintMatrix&) = delete;
  ~FlintMatrix();
  fmpq_mat_struct* get() { return m_; }
  BigRat at(std::size_t i, std::size_t j) const;
  bool is_zero_at(std::size_t i, std::size_t j) const;
  Matrix to_matrix(ExprPool& pool) const;

 private:
  fmpq_mat_t m_;
};

}  // namespace vantorel::linear_algebra
