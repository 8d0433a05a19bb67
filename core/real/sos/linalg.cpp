// Exact elimination works row by row: each incoming equation is reduced by
// the pivot rows found so far, and a new pivot is cleared from the earlier
// rows at once, so the pivot rows always form the reduced row echelon form
// of the rows seen. That form is unique, so the family does not depend on
// the order in which pivots were found.
#include "core/real/sos/linalg.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace vantorel::sos {
namespace linalg {
namespace {

using Entries = std::vector<std::pair<std::size_t, BigRat>>;

// The coefficient of `col`, or null.
const BigRat* entry_at(const Entries& e, std::size_t col) {
  auto it = std::lower_bound(e.begin(), e.end(), col, [](const auto& a, std::size_t c) { return a.first < c; });
  return it != e.end() && it->first == col ? &it->second : nullptr;
}

// row −= f·other, dropping entries that cancel.
void subtract(SparseRow& row, const BigRat& f, const SparseRow& other) {
  // Both lists must be sorted by column and f non-zero; the merge then keeps the order and stores
  // no zero, which entry_at and the test for an empty row rely on.
  Entries out;
  out.reserve(row.entries.size() + other.entries.size());
  auto a = row.entries.begin();
  auto b = other.entries.begin();
  while (a != row.entries.end() || b != other.entries.end()) {
    if (b == other.entries.end() || (a != row.entries.end() && a->first < b->first)) {
      out.push_back(std::move(*a++));
    } else if (a == row.entries.end() || b->first < a->first) {
      out.emplace_back(b->first, -(f * b->second));
      ++b;
    } else {
      BigRat v = a->second - f * b->second;
      if (v.sign() != 0) out.emplace_back(a->first, std::move(v));
      ++a;
      ++b;
    }
  }
  row.entries = std::move(out);
  row.rhs = row.rhs - f * other.rhs;
}

}  // namespace

std::optional<AffineSolution> solve_affine(std::size_t columns, const std::vector<SparseRow>& rows) {
  std::vector<SparseRow> pivots;          // fully reduced against each other
  std::map<std::size_t, std::size_t> at;  // pivot column → index in `pivots`
  for (const SparseRow& input : rows) {
    SparseRow r;
    for (const auto& [c, v] : input.entries)
      if (v.sign() != 0) r.entries.emplace_back(c, v);
    std::sort(r.entries.begin(), r.entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    r.rhs = input.rhs;
    // Pivot rows vanish at every other pivot column, so the factors can be
    // read off before any subtraction.
    std::vector<std::pair<std::size_t, BigRat>> hits;
    for (const auto& [c, v] : r.entries)
      if (auto it = at.find(c); it != at.end()) hits.emplace_back(it->second, v);
    for (const auto& [p, f] : hits) subtract(r, f, pivots[p]);
    // The row has become 0 = rhs: redundant when rhs is 0, a contradiction otherwise, as when x +
    // y = 2 follows x + y = 1.
    if (r.entries.empty()) {
      if (r.rhs.sign() != 0) return std::nullopt;
      continue;
    }
    const std::size_t lead = r.entries.front().first;
    const BigRat scale = r.entries.front().second;
    for (auto& [c, v] : r.entries) v = v / scale;
    r.rhs = r.rhs / scale;
    for (SparseRow& p : pivots)
      if (const BigRat* v = entry_at(p.entries, lead)) {
        // v points into p.entries, which subtract replaces, so the factor is copied first.
        const BigRat f = *v;
        subtract(p, f, r);
      }
    at.emplace(lead, pivots.size());
    pivots.push_back(std::move(r));
  }
  AffineSolution out;
  out.particular.assign(columns, BigRat());
  std::map<std::size_t, std::size_t> free_index;
  for (std::size_t c = 0; c < columns; ++c)
    if (!at.contains(c)) {
      free_index.emplace(c, out.basis.size());
      out.basis.emplace_back(columns, BigRat());
      out.basis.back()[c] = BigRat(1, 1);
    }
  // A pivot row reads x_col = rhs − Σ v·x_c over free columns only, because the other pivots have
  // been cleared from it. For x + 2y = 3 this gives the particular point (3, 0) and the direction
  // (−2, 1).
  for (const auto& [col, i] : at) {
    out.particular[col] = pivots[i].rhs;
    for (const auto& [c, v] : pivots[i].entries)
      if (c != col) out.basis[free_index.at(c)][col] = -v;
  }
  return out;
}

std::optional<AffineSolution> solve_affine(const RatMat& rows, const RatVec& rhs) {
  // With no rows the number of columns is unknown here, so the result is empty; the sparse
  // overload, which is told the number, returns every column as free instead.
  if (rows.empty()) return AffineSolution{};
  std::vector<SparseRow> sparse(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t c = 0; c < rows[i].size(); ++c)
      if (rows[i][c].sign() != 0) sparse[i].entries.emplace_back(c, rows[i][c]);
    sparse[i].rhs = rhs[i];
  }
  return solve_affine(rows[0].size(), sparse);
}

// Writes a symmetric matrix as Σ d·l·lᵀ with every d > 0, or returns none when it is not positive
// semidefinite. For [[4, 2], [2, 3]] the first factor is d = 4, l = (1, 1/2), which leaves 3 −
// 2·1/2 = 2 and so d = 2, l = (0, 1).
std::optional<std::vector<LdlFactor>> ldl(const RatMat& input) {
  RatMat a = input;
  const std::size_t n = a.size();
  std::vector<bool> done(n, false);
  std::vector<LdlFactor> out;
  while (out.size() < n) {
    std::optional<std::size_t> pivot;
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i]) continue;
      const int s = a[i][i].sign();
      // The remaining block is a Schur complement of the input, so a negative diagonal entry rules
      // out semidefiniteness.
      if (s < 0) return std::nullopt;
      if (s > 0 && (!pivot || a[i][i] > a[*pivot][*pivot])) pivot = i;
    }
    if (!pivot) {
      // All remaining diagonal entries are 0, and then semidefiniteness forces the whole block to
      // be 0: [[0, 1], [1, 0]] is refused here. A singular matrix ends with fewer than n factors.
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          if (!done[i] && !done[j] && a[i][j].sign() != 0) return std::nullopt;
      return out;
    }
    const std::size_t p = *pivot;
    LdlFactor f{a[p][p], RatVec(n)};
    for (std::size_t k = 0; k < n; ++k)
      if (!done[k] && a[k][p].sign() != 0) f.l[k] = a[k][p] / f.d;
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i] || f.l[i].sign() == 0) continue;
      const BigRat di = f.d * f.l[i];
      for (std::size_t j = 0; j < n; ++j)
        if (!done[j] && f.l[j].sign() != 0) a[i][j] = a[i][j] - di * f.l[j];
    }
    done[p] = true;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace linalg

namespace psd {

RatVec upper_triangle(const RatMat& a) {
  RatVec v;
  v.reserve(a.size() * (a.size() + 1) / 2);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = i; j < a.size(); ++j) v.push_back(a[i][j]);
  return v;
}

// Inverse of upper_triangle for symmetric matrices: v runs (0,0), (0,1), …, (1,1), … and must hold
// m(m + 1)/2 entries.
RatMat from_upper_triangle(std::size_t m, const RatVec& v) {
  RatMat a(m, RatVec(m));
  std::size_t k = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i; j < m; ++j, ++k) {
      a[i][j] = v[k];
      if (j != i) a[j][i] = v[k];
    }
  return a;
}

// Expands |x| as a continued fraction and keeps the last convergent whose denominator stays within
// max_den. 0.75 has the convergents 0/1, 1/1, 3/4, so max_den = 3 gives 1/1 and max_den = 4 gives
// 3/4.
std::optional<BigRat> rationalize_f64(double x, std::uint64_t max_den) {
  if (!std::isfinite(x)) return std::nullopt;
  if (x == 0) return BigRat();
  constexpr int kMaxConvergents = 40;
  double c = std::fabs(x);
  std::int64_t p1 = 1, q1 = 0, p2 = 0, q2 = 1;  // the last two convergents
  std::optional<std::pair<std::int64_t, std::int64_t>> answer;
  for (int step = 1; step <= kMaxConvergents; ++step) {
    if (!std::isfinite(c)) break;
    const double fa = std::floor(c);
    if (fa > 1e15) break;
    const auto a = static_cast<std::int64_t>(fa);
    std::int64_t ap, aq, p, q;
    if (__builtin_mul_overflow(a, p1, &ap) || __builtin_add_overflow(ap, p2, &p) ||
        __builtin_mul_overflow(a, q1, &aq) || __builtin_add_overflow(aq, q2, &q))
      break;
    if (q < 1 || static_cast<std::uint64_t>(q) > max_den) break;
    const double f = c - fa;
    // A remainder this small counts as rounding error, so the expansion is taken as finished
    // instead of dividing by it.
    if (f < 1e-13 || step == kMaxConvergents) {
      answer.emplace(p, q);
      break;
    }
    c = 1 / f;
    p2 = p1, q2 = q1, p1 = p, q1 = q;
  }
  if (!answer) {
    // q1 is still the seed 0 when even the first convergent was refused, as for |x| well above
    // 1e15.
    if (q1 == 0) return std::nullopt;
    answer.emplace(p1, q1);
  }
  const long num = x < 0 ? -static_cast<long>(answer->first) : static_cast<long>(answer->first);
  return BigRat(BigInt(num), BigInt(static_cast<long>(answer->second)));
}

// One value that cannot be converted discards the whole vector, so a result always matches xs
// entry for entry.
std::optional<RatVec> rationalize_all(const std::vector<double>& xs, std::uint64_t max_den) {
  RatVec out;
  out.reserve(xs.size());
  for (double x : xs) {
    auto r = rationalize_f64(x, max_den);
    if (!r) return std::nullopt;
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace psd
}  // namespace vantorel::sos
