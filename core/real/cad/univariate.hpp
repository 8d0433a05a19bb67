#pragma once
// Exact signs of integer polynomials at rationals and at irrational real
// roots, for the sample tests of the decision.
#include <expected>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/poly/unipoly.hpp"
#include "core/real/cad/cad.hpp"

namespace vantorel::cad {

// A polynomial's coefficients (constant term first), read once for many
// evaluations.
using Coeffs = std::vector<BigInt>;

// The sign of p(q): the sign of Σ c_i a^i b^(m−i) for q = a/b, b > 0, in
// integers only.
int sign_at(const Coeffs& p, const BigRat& q);

// The sign of u at the root of `root`: 0 when gcd(u, root.poly) vanishes
// there; otherwise the root's interval is narrowed (a copy) until no root of
// u is left in it and u is signed at its end. Root isolation failures and a
// separation that does not finish within its step limit are errors.
std::expected<int, CadError> sign_at_root(const UniPoly& u, const RootSample& root);

// Real roots of a nonzero polynomial's squarefree part, with one budget
// charge.
std::expected<std::vector<RootInterval>, CadError> isolate(const UniPoly& p);

}  // namespace vantorel::cad
