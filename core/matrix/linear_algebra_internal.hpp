#pragma once
// Small helpers shared by the files of linear_algebra (not a public header).
#include <gmp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/matrix.hpp"
#include "core/kernel/expr.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/word_elimination.hpp"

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

// The rows of m (rows × cols), each scaled to integers by the lcm of its
// denominators, written to out, with the product of those scales when asked
// for. The entries are read in place from Integer and Rational nodes; false
// when some entry is neither.
// When the values and scales fit in words they are read as words, and kept
// in `words` when the caller asks for them.
bool scaled_integer_rows(const Matrix& m, const ExprPool& pool, flint::IntMatrix& out, fmpz* scale_product,
                         std::optional<WordMatrix>* words = nullptr);
// The words of w as out, with the product of w's row scales when asked for.
void words_to_integer_rows(const WordMatrix& w, flint::IntMatrix& out, fmpz* scale_product);
// scaled_integer_rows, and otherwise the rows of entries with an exact
// rational value (entry_to_rational) scaled the same way.
bool exact_integer_rows(const Matrix& m, const ExprPool& pool, flint::IntMatrix& out);
// The reduced row echelon form of the integer rows a (n × cols, rows of a
// rational matrix scaled to integers, which keeps the reduced form), a
// overwritten.
LinalgResult<RrefResult> integer_rref(flint::IntMatrix& a, std::size_t n, std::size_t cols, ExprPool& pool);
// The matrix of a_ij / den in lowest terms, each entry interned once; den ≠ 0.
Matrix ratios_to_matrix(flint::IntMatrix& a, const fmpz* den, ExprPool& pool);

// One step of fraction-free elimination on FLINT integers, pivot row `top`
// (its pivot in column k) and previous pivot `prev`: for a row below,
// row[j] = (pivot·row[j] − row[k]·top[j]) / prev over columns [from, to),
// from > k. Entries in one word take the update in 128 bits, and the
// division as a multiplication while the pivots are words too.
class FractionFreeStep {
 public:
  FractionFreeStep(const fmpz* pivot, const fmpz* prev);
  void update(fmpz* row, const fmpz* top, std::size_t k, std::size_t from, std::size_t to) const;

 private:
  const fmpz* pivot_;
  const fmpz* prev_;
  std::optional<ExactDivisor> by_;
};

// ---- memory of exact results ---------------------------------------------------------
// The rational routines charge the memory budget once per result: they run
// their arithmetic under a memory::LocalTally and, under a memory limit, ask
// for the room of their result before it is built.
//
// Bits of Hadamard's bound on every minor of a.
std::uint64_t minor_bits(const fmpz_mat_struct* a);
// Bits about the size of the numerator and denominator of a ratio of minors
// of a (an entry of its inverse, of its LU factors): Hadamard's bound on the
// minors of a with each row scaled to integers, plus the largest row scale.
std::uint64_t ratio_of_minors_bits(const fmpq_mat_struct* a);
// GMP bytes of `count` rationals whose numerator and denominator have at most `bits` bits.
std::uint64_t rational_bytes(std::uint64_t count, std::uint64_t bits);
// GMP bytes, at most, of the entries of a/den once they are pool nodes.
std::uint64_t node_bytes(const fmpz_mat_struct* a, const fmpz* den);
// True, with the memory-limit stop parked for the caller (budget::store_trip),
// when `bytes` more would pass the memory limit.
bool refuse_room(std::uint64_t bytes);

// out = x.
inline void set_i128(fmpz* out, __int128 x) {
  fmpz_set_signed_uiui(out, static_cast<ulong>(static_cast<unsigned __int128>(x) >> 64), static_cast<ulong>(x));
}

// The Integer node of a FLINT integer.
ExprId integer_node(const fmpz_t c, ExprPool& pool);

// Exact rationals as pool nodes, from a FLINT numerator and a positive
// denominator in lowest terms, interned as they stand and read in place:
// word-sized ones through the pool's per-thread cache (word_rational),
// wider ones through rational_view. A value found again allocates nothing.
class RationalInterner {
 public:
  explicit RationalInterner(ExprPool& pool) : pool_(pool) {}
  ExprId operator()(const fmpz_t num, const fmpz_t den);
  // p/q in lowest terms, q ≠ 0; word-sized parts are reduced in words.
  ExprId ratio(const fmpz_t p, const fmpz_t q);
  // The same for parts below 2^62 in magnitude, and for wider ones.
  ExprId ratio(slong p, slong q);
  ExprId ratio(__int128 p, __int128 q);

 private:
  ExprPool& pool_;
  flint::Fmpz g_, num_, den_;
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
