#pragma once
// Characteristic polynomials of matrices over ℚ (internal to the matrix
// module): FLINT's routines, and for small integer matrices Berkowitz's
// division-free recurrence in machine words, where FLINT's multimodular
// routine spends most of its time choosing primes and allocating.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel::matrix {

// The coefficients c_0 … c_n of det(x·I − M) for the row-major entries of a
// rational n×n matrix; nothing when the budget stopped it (the stop is
// parked for the caller).
std::optional<std::vector<BigRat>> rational_charpoly(const std::vector<BigRat>& entries, std::size_t n);

// Up to this size an integer matrix tries the machine-word recurrence first.
inline constexpr std::size_t kWordCharpolyMaxSize = 12;

// c_0 … c_n of det(x·I − M) for the row-major entries of an n×n integer
// matrix, written to `out` (n + 1 words), by Berkowitz's recurrence with every
// product and sum checked; false when a value leaves 64-bit words, and `out`
// is then meaningless.
bool word_charpoly(std::span<const std::int64_t> entries, std::size_t n, std::span<std::int64_t> out);

// Up to this size an integer matrix of words whose values outgrow 64 bits
// tries the same recurrence in 128-bit integers before FLINT.
inline constexpr std::size_t kWideCharpolyMaxSize = 20;

// word_charpoly with every value in 128-bit integers, each product and sum
// checked; false when a value leaves them (or n > kWideCharpolyMaxSize), and
// `out` is then meaningless.
bool wide_charpoly(std::span<const std::int64_t> entries, std::size_t n, std::span<__int128> out);

// det(x·I − m) for a square matrix whose entries are all Integer or Rational
// nodes, read in place, or nothing for any other entry. The polynomial is
// built term by term in the form the default simplifier leaves an expanded
// polynomial in one symbol: c_k·x^k for the non-zero c_k, the factor 1 left
// out, the terms in one sum. Simplifying it gives the same node, so callers
// need no simplification pass, and it is the node that elimination over
// ℚ[x] followed by simplification gives. Nothing too when the budget stopped
// it; budget::trip_slot() then holds the stop.
std::optional<ExprId> exact_charpoly_expr(const Matrix& m, ExprId x, ExprPool& pool);

}  // namespace vantorel::matrix
