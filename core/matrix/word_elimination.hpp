#pragma once
// Fraction-free elimination in machine words, for the small exact matrices
// where FLINT's per-call set-up costs more than the arithmetic (not a public
// header).
//
// Every working entry of a fraction-free (Bareiss) elimination, forward or
// Gauss–Jordan, is a minor of its input, so when Hadamard's bound keeps every
// minor below 2^62 the whole elimination runs in 64-bit words, with 128-bit
// products and exact division by the previous pivot. Each division is also
// checked by multiplying back: a quotient that would not fit a word makes
// the routine give up, and the caller takes its FLINT route instead. The
// words are the values the FLINT route computes, so results are identical.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/matrix/matrix.hpp"

namespace vantorel {
struct WordEntries;
}

namespace vantorel::linear_algebra {

// An integer matrix in row-major words, with the scales that made it one.
inline constexpr std::size_t kWordEliminationMaxRows = 17;

// Hadamard: a k-minor of a matrix with `cols` columns is at most
// ∏ (√cols · widest entry of its row) over its k rows. This is the bits of
// the √cols factors, k·log2(cols)/2 rounded up; the bits of the rows'
// widest entries are added to it.
constexpr std::uint64_t hadamard_spread_bits(std::uint64_t k, std::uint64_t cols) {
  return (k * static_cast<std::uint64_t>(std::bit_width(cols)) + 1) / 2;
}

struct WordMatrix {
  std::size_t rows = 0, cols = 0;
  std::vector<std::int64_t> a;
  // Rows scaling: row i was multiplied by scales[i]. Common scaling: every
  // row by scales[0].
  std::vector<std::int64_t> scales;
  // Hadamard's bound keeps every minor below 2^62: the eliminations below
  // take only such matrices.
  bool minors_fit = false;
  std::int64_t& at(std::size_t i, std::size_t j) { return a[i * cols + j]; }
  std::int64_t at(std::size_t i, std::size_t j) const { return a[i * cols + j]; }
};

enum class WordScaling { Rows, Common };

// The entries of m (Integer and Rational nodes only) scaled to integers by
// the lcm of each row's denominators, or of all of them, with minors_fit set
// for the scaled matrix with `unit_cols` unit columns appended: nothing when
// m is empty, when some entry is neither kind, or when a scaled value or a
// scale does not stay below 2^62. Past 17 rows the minors never fit.
std::optional<WordMatrix> word_matrix(const Matrix& m, const ExprPool& pool, WordScaling how,
                                      std::size_t unit_cols = 0);
// The same for entries given as words.
std::optional<WordMatrix> word_matrix(const WordEntries& m, WordScaling how, std::size_t unit_cols = 0);

// The determinant of a square word matrix whose minors fit; nothing if a
// quotient left the word range.
std::optional<std::int64_t> word_det(WordMatrix a);

// For a word matrix whose minors fit: forward elimination as the exact LU
// takes it: partial pivoting by largest
// magnitude (the topmost row wins a tie), a column without pivot skipped.
// Rows of `a` are swapped along with `perm`. On return a(k, j ≥ k) is the
// working row k, prevs[k] the previous pivot it is over, and a(i, k) below a
// non-zero pivot the working entry i had when column k was eliminated (the
// numerator of L's multiplier). False when a quotient left the word range.
bool word_lu(WordMatrix& a, std::vector<std::size_t>& perm, std::vector<std::int64_t>& prevs);

// A word matrix in 128-bit entries, for the eliminations whose minors pass
// 2^62: a small rational matrix cleared of denominators, or an integer one
// past eight rows. Entries below 2^62 in magnitude take the update in 128
// bits as the words do; wider ones form 256-bit products and every such
// quotient is checked by multiplying back.
struct WideMatrix {
  std::size_t rows = 0, cols = 0;
  std::vector<__int128> a;
  __int128& at(std::size_t i, std::size_t j) { return a[i * cols + j]; }
  __int128 at(std::size_t i, std::size_t j) const { return a[i * cols + j]; }
};

// A point of a fraction-free LU: step k, its row i and column j next (the
// rows before i, below k, and row i's columns before j done); i = 0 when
// the step has not begun and its pivot is not chosen yet.
struct LuPoint {
  std::size_t k = 0, i = 0, j = 0;
};

// word_lu, its steps going on in 128-bit entries from the quotient that
// leaves a word: the same pivots, the same working entries. True when it
// finished; false when a quotient left the range below 2^126 or a stop was
// parked, `out` then holding the working entries as far as `at` says and
// `prev` the previous pivot of step at.k (prevs[k] set for the steps begun),
// for the FLINT route to go on from.
bool wide_lu(WordMatrix a, WideMatrix& out, std::vector<std::size_t>& perm, std::vector<__int128>& prevs,
             LuPoint& at, __int128& prev);

// For a square word matrix whose minors (with n unit columns) fit:
// fraction-free Gauss–Jordan on [a | I], pivoting on the first
// non-zero entry of each column. On success `a` holds d·a⁻¹ and d is the last
// pivot (±det a), or d = 0 when a is singular. False when a quotient left the
// word range; `a` is unchanged then.
bool word_inverse(WordMatrix& a, std::int64_t& d);

// x / d for a d ≠ 0 that divides x: the odd part of d is inverted modulo
// 2^64 once per pivot, and each quotient costs a multiplication, checked by
// multiplying back.
class ExactDivisor {
 public:
  explicit ExactDivisor(std::int64_t d)
      : d_(d), shift_(static_cast<unsigned>(std::countr_zero(static_cast<std::uint64_t>(d)))) {
    const auto odd = static_cast<std::uint64_t>(d >> shift_);
    std::uint64_t inv = (3 * odd) ^ 2;  // right to 5 bits; each Newton step doubles that
    for (int i = 0; i < 4; ++i) inv *= 2 - odd * inv;
    inverse_ = inv;
  }
  // False when x / d is not exact or does not fit a word; INT64_MIN, whose
  // negation does not fit, counts as not fitting.
  bool divide(__int128 x, std::int64_t& q) const {
    const auto low = static_cast<std::uint64_t>(static_cast<unsigned __int128>(x >> shift_));
    q = static_cast<std::int64_t>(low * inverse_);
    return q != INT64_MIN && static_cast<__int128>(q) * d_ == x;
  }

 private:
  std::int64_t d_;
  unsigned shift_;
  std::uint64_t inverse_;
};

}  // namespace vantorel::linear_algebra
