#pragma once
// Exact Gauss–Jordan elimination over a field object of field_poly.hpp,
// written once: the ansatz solvers of the Risch differential equations
// instantiate it (over Q today, over number fields later).
//
// Columns are eliminated in order; the pivot of a column is the first row at
// or below the current pivot row with a nonzero entry (exact arithmetic needs
// no pivoting by size), the pivot row is divided by the pivot and the column
// is cleared in every other row. Free columns are set to zero, so a
// consistent system returns one particular solution; an all-zero row with a
// nonzero right side makes the system inconsistent (none).
//
// Rows are sparse (ascending columns, no zero entry), so the banded systems of
// the ansatz cost about their nonzero entries; solve() takes dense rows and
// drops their zeros first.
//
// Over a ring that is not a field (a number field built from a reducible
// polynomial) a pivot may have no inverse: the solve then answers none and
// sets *no_inverse, so that the caller does not read it as inconsistency.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace vantorel::field_linear {

template <class F>
using SparseRow = std::vector<std::pair<std::size_t, typename F::Elem>>;

template <class F>
std::optional<std::vector<typename F::Elem>> solve_sparse(std::vector<SparseRow<F>> rows,
                                                          std::vector<typename F::Elem> rhs, std::size_t ncols,
                                                          const F& f = F{}, bool* no_inverse = nullptr) {
  using Elem = typename F::Elem;
  const std::size_t m = rows.size();
  rhs.resize(m, f.zero());
  auto entry_at = [](const SparseRow<F>& row, std::size_t col) -> const Elem* {
    auto it = std::lower_bound(row.begin(), row.end(), col, [](const auto& e, std::size_t c) { return e.first < c; });
    return it != row.end() && it->first == col ? &it->second : nullptr;
  };
  std::vector<std::size_t> pivot_row_of(ncols, m);  // m: free column
  std::size_t r = 0;
  for (std::size_t k = 0; k < ncols && r < m; ++k) {
    // Rows at or below r hold nothing left of column k.
    std::size_t i = r;
    while (i < m && (rows[i].empty() || rows[i].front().first != k)) ++i;
    if (i == m) continue;
    std::swap(rows[i], rows[r]);
    std::swap(rhs[i], rhs[r]);
    const auto pivot_inv = f.inv(rows[r].front().second);
    if (!pivot_inv) {
      if (no_inverse) *no_inverse = true;
      return std::nullopt;
    }
    const Elem inv = *pivot_inv;
    for (auto& [col, value] : rows[r]) value = f.mul(value, inv);
    if (!f.is_zero(rhs[r])) rhs[r] = f.mul(rhs[r], inv);
    const SparseRow<F>& pivot = rows[r];
    for (std::size_t g = 0; g < m; ++g) {
      if (g == r) continue;
      const Elem* at = entry_at(rows[g], k);
      if (!at) continue;
      const Elem phi = *at;
      // rows[g] − φ·pivot, merged by column.
      SparseRow<F> merged;
      merged.reserve(rows[g].size() + pivot.size());
      auto a = rows[g].begin(), b = pivot.begin();
      while (a != rows[g].end() || b != pivot.end()) {
        if (b == pivot.end() || (a != rows[g].end() && a->first < b->first)) {
          merged.push_back(std::move(*a++));
        } else if (a == rows[g].end() || b->first < a->first) {
          merged.emplace_back(b->first, f.sub(f.zero(), f.mul(phi, b->second)));
          ++b;
        } else {
          Elem d = f.sub(a->second, f.mul(phi, b->second));
          if (!f.is_zero(d)) merged.emplace_back(a->first, std::move(d));
          ++a, ++b;
        }
      }
      rows[g] = std::move(merged);
      if (!f.is_zero(rhs[r])) rhs[g] = f.sub(rhs[g], f.mul(phi, rhs[r]));
    }
    pivot_row_of[k] = r;
    ++r;
  }
  // Rows r.. are all zero after elimination.
  for (std::size_t g = r; g < m; ++g)
    if (!f.is_zero(rhs[g])) return std::nullopt;
  std::vector<Elem> solution(ncols, f.zero());
  for (std::size_t k = 0; k < ncols; ++k)
    if (pivot_row_of[k] < m) solution[k] = rhs[pivot_row_of[k]];
  return solution;
}

template <class F>
std::optional<std::vector<typename F::Elem>> solve(std::vector<std::vector<typename F::Elem>> rows,
                                                   std::vector<typename F::Elem> rhs, std::size_t ncols,
                                                   const F& f = F{}, bool* no_inverse = nullptr) {
  std::vector<SparseRow<F>> sparse(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size() && j < ncols; ++j)
      if (!f.is_zero(rows[i][j])) sparse[i].emplace_back(j, std::move(rows[i][j]));
  return solve_sparse(std::move(sparse), std::move(rhs), ncols, f, no_inverse);
}

}  // namespace vantorel::field_linear
