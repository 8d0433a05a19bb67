#pragma once
// The reduced row echelon form of an integer matrix with a stop test between
// its pieces. FLINT's fmpz_mat_rref is one call that cannot be interrupted:
// on the tall, sparse systems of an ansatz search (thousands of rows, a few
// hundred columns) it runs for a large part of a second. Large inputs are
// therefore eliminated in pieces of a few tens of milliseconds at most, with the
// caller's stop test between them, and the result is proved exactly before
// it is returned; small ones go to FLINT at once.
#include <cstddef>
#include <optional>

#include "core/flint/integer.hpp"
#include "core/flint/matrix.hpp"

namespace vantorel::flint {

// Sets b (the shape of a) and den so that b/den is the reduced row echelon
// form of a over Q: every pivot entry of b equals den > 0, the rows past the
// rank are zero. Returns the rank; nothing when keep_going, called between
// pieces, returns false (b and den are then unspecified). den need not be the
// one fmpz_mat_rref picks: b/den is the same rational matrix.
std::optional<std::size_t> rref_checked(IntMatrix& b, Fmpz& den, const IntMatrix& a, bool (*keep_going)());

// The primes of the pieces start above these: the row-picking prime is the
// first above kRowPrimeAbove, the images' primes follow kImagePrimesAbove.
// An unlucky one costs time, never the answer (tests build matrices that
// mislead the first of each).
inline constexpr unsigned long kRowPrimeAbove = 1UL << 25;
inline constexpr unsigned long kImagePrimesAbove = 1UL << 62;

// The same, always in pieces (whatever the size): what the tests of that
// route call on small inputs.
std::optional<std::size_t> rref_pieces(IntMatrix& b, Fmpz& den, const IntMatrix& a, bool (*keep_going)());

}  // namespace vantorel::flint
