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

// Whether independent rows are exactly δ-reduced (δ = p/q): every
// |μ_kj| < 1/2 and every q·B_k > (p − q·μ_{k,k−1}²)·B_{k−1}, each decided in
// ball arithmetic from the integer rows. Before deciding it size-reduces
// any row whose |μ_kj| is certainly above 1/2 (integer multiples of earlier
// rows, so the rows keep spanning the same lattice; they are written back
// either way). False when a condition fails or the balls cannot decide it
// (|μ| = 1/2 and Lovász equality never can; nor can dependent rows): then
// the caller's exact check decides, from the rows as written back.
bool ball_lll_certify(std::vector<std::vector<BigInt>>& rows, const BigInt& p, const BigInt& q);

// The same certificate, size reductions included, in doubles from the
// exact Gram matrix with every rounding bounded; the rows are written back
// as reduced. True only when they are certainly δ-reduced; false when
// undecided, failing, or the Gram entries do not fit in doubles.
// ball_lll_certify tries it first.
bool double_lll_certify(std::vector<std::vector<BigInt>>& rows, const BigInt& p, const BigInt& q);

}  // namespace vantorel::flint
