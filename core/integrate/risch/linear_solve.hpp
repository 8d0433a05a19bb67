#pragma once
// Exact Gauss–Jordan elimination over a field object of field_poly.hpp,
// written once: the ansatz solvers of the Risch differential equations
// instantiate it (over Q today, over number fields later).
//
// Columns are eliminated in order; the pivot of a column is the first row at
// or below the current pivot row with a nonzero entry (exact arithmetic needs
// no pivoting by size). Free columns are set to zero, so a consistent system
// returns one particular solution; an all-zero row with a nonzero right side
// makes the system inconsistent (none). Zero entries are skipped, so banded
// systems cost about their nonzero entries.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace vantorel::field_linear {

template <class F>
std::optional<std::vector<typename F::Elem>> solve(std::vector<std::vector<typename F::Elem>> rows,
                                                   std::vector<typename F::Elem> rhs, std::size_t ncols,
                                                   const F& f = F{}) {
  using Elem = typename F::Elem;
  const std::size_t m = rows.size();
  for (auto& row : rows) row.resize(ncols, f.zero());
  rhs.resize(m, f.zero());
  std::vector<std::size_t> pivot_row_of(ncols, m);  // m: free column
  std::size_t r = 0;
  std::vector<std::size_t> nonzero;  // pivot-row columns to update
  for (std::size_t k = 0; k < ncols && r < m; ++k) {
    std::size_t i = r;
    while (i < m && f.is_zero(rows[i][k])) ++i;
    if (i == m) continue;
    std::swap(rows[i], rows[r]);
    std::swap(rhs[i], rhs[r]);
    const auto inv = f.inv(rows[r][k]);
    nonzero.clear();
    for (std::size_t j = k; j < ncols; ++j) {
      if (f.is_zero(rows[r][j])) continue;
      rows[r][j] = f.mul(rows[r][j], *inv);
      nonzero.push_back(j);
    }
    if (!f.is_zero(rhs[r])) rhs[r] = f.mul(rhs[r], *inv);
    for (std::size_t g = 0; g < m; ++g) {
      if (g == r || f.is_zero(rows[g][k])) continue;
      const Elem phi = rows[g][k];
      for (std::size_t j : nonzero) rows[g][j] = f.sub(rows[g][j], f.mul(phi, rows[r][j]));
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

}  // namespace vantorel::field_linear
