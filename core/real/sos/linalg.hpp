#pragma once
// Exact rational linear algebra of the Gram searches: the affine solution
// family of a linear system, the LDLᵀ test of positive semidefiniteness, the
// packing of symmetric matrices into upper-triangle vectors, and the
// continued-fraction conversion of doubles to rationals with a bounded
// denominator. Nothing here reports to a user: a routine answers its result
// or none, and the caller decides what that means.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel::sos {

using RatVec = std::vector<BigRat>;
using RatMat = std::vector<RatVec>;  // row-major; symmetric ones stored in full

namespace linalg {

// One equation: its non-zero coefficients by increasing column, and its
// right-hand side.
struct SparseRow {
  std::vector<std::pair<std::size_t, BigRat>> entries;
  BigRat rhs;
};

// Every solution is `particular` plus a unique rational combination of
// `basis`: one vector per free column, by increasing column, free components
// of `particular` zero (the reduced row echelon form, which is unique).
struct AffineSolution {
  RatVec particular;
  std::vector<RatVec> basis;
};

// None when the system is inconsistent. Zero entries cost nothing, so the
// sparse Gram systems (one row per monomial) stay cheap.
std::optional<AffineSolution> solve_affine(std::size_t columns, const std::vector<SparseRow>& rows);
// Dense rows, all as long as the first; with no rows, the empty family.
std::optional<AffineSolution> solve_affine(const RatMat& rows, const RatVec& rhs);

// d·l·lᵀ with d > 0 and l[p] = 1 at the pivot p (0 at earlier pivots).
struct LdlFactor {
  BigRat d;
  RatVec l;
};

// Symmetric elimination with the largest positive diagonal as pivot (lowest
// index on ties): the factors sum to the matrix exactly, or none when the
// matrix is not positive semidefinite. The exact PSD test of the engine.
std::optional<std::vector<LdlFactor>> ldl(const RatMat& a);

}  // namespace linalg

namespace psd {

// Entries (i, j), i ≤ j, row by row: the column order of the Gram systems.
RatVec upper_triangle(const RatMat& a);
// The symmetric m×m matrix of an upper-triangle vector of m(m+1)/2 entries.
RatMat from_upper_triangle(std::size_t m, const RatVec& v);

// The last continued-fraction convergent of x whose denominator is at most
// max_den, stopping early once the expansion is exact to 1e-13; none for a
// non-finite x, |x| > 1e15, or when even the first convergent is too large.
std::optional<BigRat> rationalize_f64(double x, std::uint64_t max_den);
// Every entry with one bound, or none as soon as one entry gives none.
std::optional<RatVec> rationalize_all(const std::vector<double>& xs, std::uint64_t max_den);

}  // namespace psd
}  // namespace vantorel::sos
