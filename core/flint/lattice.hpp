#pragma once
// FLINT's floating-point LLL, used to bring a basis close to reduced before
// the exact loop of core/lattice certifies and finishes it.
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel::flint {

// Reduces the rows in place with FLINT's double-precision LLL (δ = `delta`,
// size reduction to |μ| ≤ `eta`, η > 1/2), falling back on fmpz_lll,
// when they are linearly independent, shown by their rank modulo a prime.
// Nothing here certifies the result: the caller checks it. When that
// rank is short (the rows may be dependent): with `dependent_too`, FLINT's
// floating-point loop alone reduces them and moves the rows it brings to
// zero to the front; otherwise false, rows untouched. The rows keep
// spanning the same lattice: every step is an exchange or an integer
// multiple of one row added to another.
bool float_lll(std::vector<std::vector<BigInt>>& rows, double delta, double eta, bool dependent_too);

}  // namespace vantorel::flint
