#pragma once
// Small helpers shared by the eigen files (not a public header).
#include <gmp.h>

#include <functional>
#include <utility>
#include <vector>
#include <optional>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel::eigen {

inline ExprId S(ExprId id, ExprPool& pool) { return matrix::simplified(id, pool); }
ExprId SE(ExprId id, ExprPool& pool);  // simplify_expanded, steps dropped
// Rebuilds Add, Mul, Func and Pow nodes bottom-up; at each power, a value
// from `at_power(base, exponent)` replaces it. Nothing is simplified.
using PowerRewrite = std::function<std::optional<ExprId>(ExprId, ExprId, ExprPool&)>;
ExprId rewrite_powers(ExprId e, ExprPool& pool, const PowerRewrite& at_power);
inline ExprId neg(ExprId e, ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }

// Exact rational arithmetic on values.
inline BigRat qint(long v) { return BigRat(BigInt(v), BigInt(1)); }
inline BigRat qfrac(long n, long d) { return BigRat(BigInt(n), BigInt(d)); }

inline Matrix column(IdList entries) {
  const std::size_t n = entries.size();
  return Matrix(n, 1, std::move(entries));
}

// Basis from a reduced matrix: one vector per free column, −R(i, j) at the
// pivot positions. `neg_entry(i, j)` gives −R(i, j), `one`/`zero` the fills.
template <class NegEntry>
std::vector<Matrix> basis_from(const std::vector<std::size_t>& pivot_cols, std::size_t k, ExprId zero,
                               ExprId one, NegEntry neg_entry) {
  std::vector<bool> is_pivot(k, false);
  for (std::size_t p : pivot_cols) is_pivot[p] = true;
  std::vector<Matrix> out;
  for (std::size_t j = 0; j < k; ++j) {
    if (is_pivot[j]) continue;
    IdList v(k, zero);
    v[j] = one;
    for (std::size_t i = 0; i < pivot_cols.size(); ++i) v[pivot_cols[i]] = neg_entry(i, j);
    out.push_back(column(std::move(v)));
  }
  return out;
}

// Gauss–Jordan over a field whose values support the four operations below.
template <class T, class IsZero, class Inv, class Mul, class Sub>
std::vector<std::size_t> gauss_jordan(std::vector<std::vector<T>>& rows, std::size_t k, IsZero is_zero, Inv inv,
                                      Mul mul, Sub sub) {
  std::vector<std::size_t> pivots;
  std::size_t r = 0;
  for (std::size_t c = 0; c < k && r < rows.size(); ++c) {
    std::size_t x = r;
    while (x < rows.size() && is_zero(rows[x][c])) ++x;
    if (x == rows.size()) continue;
    std::swap(rows[x], rows[r]);
    const T f = inv(rows[r][c]);
    for (T& z : rows[r]) z = mul(f, z);
    for (std::size_t y = 0; y < rows.size(); ++y) {
      if (y == r || is_zero(rows[y][c])) continue;
      const T g = rows[y][c];
      for (std::size_t j = 0; j < k; ++j) rows[y][j] = sub(rows[y][j], mul(g, rows[r][j]));
    }
    pivots.push_back(c);
    ++r;
  }
  return pivots;
}

}  // namespace vantorel::eigen
