#pragma once
// The m-index proper hypergeometric summand
//
//   F(n, x) = R(n, x) · Π_t z_t^(x_t) · w^n · Π_j Γ(a_j·n + Σ_t b_jt·x_t + c_j)^(e_j)
//
// read from an expression (`parse_term`), and its shift quotients
// F(…, v + s, …)/F as unreduced fractions (`shift_ratio`). Walks stop at
// depth 64; integer powers are limited to |e| ≤ 32, exponential powers to
// |e| ≤ 1024, rational constants to 4096 bits and a gamma shift to 512 linear
// factors.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/holonomic/telescoping2d/errors.hpp"
#include "core/holonomic/telescoping2d/poly.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::telescoping2d {

// a·n + Σ_t b_t·x_t + c: coefficients a, b_1 … b_m, then c.
struct MdAffineForm {
  std::vector<std::int64_t> coefficients;
  BigRat c;
};

struct MdGammaFactor {
  MdAffineForm arg;
  std::int32_t e = 1;
};

struct MdHyperTerm {
  std::vector<BigRat> z;
  std::vector<MdGammaFactor> gammas;
  BigRat w;
  std::size_t m = 0;
  SparseRatFrac rat;

  static MdHyperTerm unit(std::size_t m);
};

template <class T>
using TResult = std::expected<T, Telescoping2dError>;

TResult<MdHyperTerm> parse_term(ExprId id, ExprId n, const std::vector<ExprId>& xs, ExprPool& pool, int depth);
std::optional<SparseRatFrac> as_ratfn(ExprId id, ExprId n, const std::vector<ExprId>& xs, const ExprPool& pool,
                                      int depth);
std::optional<MdAffineForm> affine_in_indices(ExprId id, ExprId n, const std::vector<ExprId>& xs,
                                              const ExprPool& pool);
std::optional<BigRat> rational_constant(ExprId id, const ExprPool& pool, int depth);
TResult<BigRat> rational_pow(const BigRat& r, std::int64_t k);
std::optional<MdHyperTerm> term_power(const MdHyperTerm& t, std::int64_t e);
// F(v + s)/F for the variable of `slot` (0 is n, t is x_t).
TResult<SparseRatFrac> shift_ratio(const MdHyperTerm& t, std::size_t slot, std::int64_t s);
// The argument of a gamma factor as a polynomial in k = m + 1 variables.
SparseRatPoly affine_poly(const MdAffineForm& a, std::size_t k);

}  // namespace vantorel::telescoping2d
