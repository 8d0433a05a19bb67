#pragma once
// Newton–Puiseux branches of a plane curve P(x, y) = 0 over Q at a point
// x = b, for the algebraic-function integrators: y = sum a_k (x - b)^(e_k)
// with rational exponents, truncated at a given order. Only branches whose
// coefficients are rational are followed (leading coefficients are the
// rational roots of each Newton-polygon edge polynomial). The recursion
// stops at depth 64, so every call ends.
//
// Also: the rational roots of a polynomial over Q, its monic irreducible
// factors over Q, and residues::trial_factor (all positive divisors of an
// integer by trial division).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

// One term coeff · x^x_exp · y^y_exp of a curve.
struct BiTerm {
  std::uint32_t x_exp;
  std::uint32_t y_exp;
  BigRat coeff;
};

struct PuiseuxBranch {
  // (exponent, coefficient), ascending exponents; y = sum coeff·(x - b)^exponent.
  std::vector<std::pair<BigRat, BigRat>> terms;
  // The lcm of the exponents' denominators (1 without terms).
  std::uint64_t ramification = 1;
  // The truncation order N when the branch is known up to O((x - b)^N) only;
  // none when y equals the finite sum exactly.
  std::optional<BigRat> order;
};

namespace puiseux {

// The branches at x = b, truncated at order n.
std::vector<PuiseuxBranch> expansions_at(const std::vector<BiTerm>& terms, const BigRat& b, std::uint32_t n);
// The branches at x = 0.
std::vector<PuiseuxBranch> newton_puiseux(const std::vector<BiTerm>& terms, std::uint32_t n);
// The distinct rational roots of c_0 + c_1 t + ... (0 first when it is one,
// then in the order of the ±p/q search); none for the zero polynomial.
// After a budget stop or cancellation the list may be incomplete: callers
// that draw conclusions from it check the budget afterwards.
std::vector<BigRat> rational_roots(std::vector<BigRat> coefficients);
// The monic irreducible factors over Q of degree >= 1 other than x, without
// multiplicities, in FLINT's order.
std::vector<QPoly> edge_factors(std::vector<BigRat> coefficients);
// binom(n, k); 0 for k > n.
BigInt binomial(std::uint32_t n, std::uint32_t k);

}  // namespace puiseux

namespace residues {
// The largest |n| trial_factor takes, in bits; larger integers are refused
// rather than searched (their divisor lists can be long).
inline constexpr std::size_t kMaxTrialFactorBits = 48;
// All positive divisors of |n| in the order of trial division, each
// d <= sqrt|n| followed by |n|/d when different: 12 gives
// [1, 12, 2, 6, 3, 4]; 0 gives [1]. Found through the prime factorisation;
// each divisor charges one budget step. None when |n| has more than
// kMaxTrialFactorBits bits, the cancellation flag is set or the budget is
// exhausted (the stop stays for the caller's next check).
std::optional<std::vector<BigInt>> trial_factor(const BigInt& n);
}  // namespace residues

}  // namespace vantorel
