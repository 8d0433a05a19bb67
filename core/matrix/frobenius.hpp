#pragma once
// The rational canonical (Frobenius) form A·P = P·F of a square matrix with
// exact rational entries.
//
// The invariant factors are the non-constant diagonal entries of the Smith
// form of xI − A over ℚ[x]; F holds one companion block per factor, in
// diagonal order (the minimal polynomial last). The columns of P are Krylov
// chains q(A)·u, A·q(A)·u, … with q = (last factor)/f, started at unit
// vectors and then at sums of two unit vectors. The pair is returned only
// after A·P = P·F is proven and P has full rank.
#include <optional>
#include <utility>

#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/normal_form.hpp"

namespace vantorel::normal_form {

// (P, F). Every call, failed ones included (all but a non-square input),
// interns a fresh symbol "__frobenius_lambda_N", N from one process-wide
// counter.
LinalgResult<std::pair<Matrix, Matrix>> rational_canonical_form(const Matrix& a, ExprPool& pool);

// The constant polynomial of an Integer or Rational node, or of sums and
// products of such; nothing for any other entry.
std::optional<RatUniPoly> entry_to_rat_poly(const ExprPool& pool, ExprId e);

}  // namespace vantorel::normal_form
