/*
 * Solves a sparse linear system over the rationals exactly. Integer rows enter through
 * push_equation; solve_linear_system works on a copy of them, clears one column after another with
 * eliminate, substitutes back from the last pivot to the first and tests the values in the
 * original equations. An equation's first entry decides its bucket, so entries must stay in
 * ascending column order without zeros, which eliminate preserves. A contradiction and an exceeded
 * limit give different errors.
 */
#include "core/integrate/norman/solve.hpp"

#include "core/integrate/norman/ring.hpp"

namespace vantorel::norman {

namespace {

BigRat from_int(const BigInt& n) { return BigRat(n, BigInt::from_i64(1)); }

// r − k·p, merged in column order, zero coefficients dropped.
void eliminate(SparseEquation& r, const BigRat& k, const SparseEquation& p) {
  std::vector<std::pair<std::size_t, BigRat>> out;
  out.reserve(r.entries.size() + p.entries.size());
  std::size_t i = 0, j = 0;
  while (i < r.entries.size() || j < p.entries.size()) {
    if (j == p.entries.size() || (i < r.entries.size() && r.entries[i].first < p.entries[j].first)) {
      out.push_back(std::move(r.entries[i++]));
      continue;
    }
    BigRat t;
    mpq_mul(t.get(), k.get(), p.entries[j].second.get());
    std::size_t col = p.entries[j].first;
    BigRat v;
    if (i < r.entries.size() && r.entries[i].first == col) {
      mpq_sub(v.get(), r.entries[i].second.get(), t.get());
      ++i;
    } else {
      mpq_neg(v.get(), t.get());
    }
    ++j;
    // With r: 2a + 3b = 5, p: a + b = 2 and k = 2, column 0 gives 2 − 2 = 0 and is dropped, column
    // 1 gives 3 − 2 = 1, and the right side becomes 5 − 4 = 1, so r is now b = 1.
    if (v.sign() != 0) out.emplace_back(col, std::move(v));
  }
  r.entries = std::move(out);
  BigRat t;
  mpq_mul(t.get(), k.get(), p.rhs.get());
  mpq_sub(r.rhs.get(), r.rhs.get(), t.get());
}

}  // namespace

void push_equation(std::vector<SparseEquation>& equations, const std::vector<std::pair<std::size_t, BigInt>>& entries,
                   const BigInt& rhs) {
  SparseEquation eq;
  // Zeros are dropped but nothing is sorted or merged, so the caller must pass strictly ascending
  // columns. A row that ends up empty is still stored, because 0 = rhs may be a contradiction.
  for (const auto& [c, v] : entries)
    if (!v.is_zero()) eq.entries.emplace_back(c, from_int(v));
  eq.rhs = from_int(rhs);
  equations.push_back(std::move(eq));
}

Result<std::vector<BigRat>> solve_linear_system(const LinearSystem& system) {
  const auto did_not_close = [] { return std::unexpected(NormanError{NormanError::Kind::AnsatzDidNotClose, {}}); };
  const auto gave_up = [] { return std::unexpected(NormanError{NormanError::Kind::SolverGaveUp, {}}); };
  std::vector<SparseEquation> eqs = system.equations;
  std::size_t stored = 0;
  for (const auto& e : eqs) stored += e.entries.size();
  if (stored > kMaxStoredEntries) return gave_up();
  const std::size_t n = system.column_count;
  std::vector<std::vector<std::size_t>> buckets(n);
  for (std::size_t i = 0; i < eqs.size(); ++i) {
    if (!eqs[i].entries.empty()) buckets[eqs[i].entries.front().first].push_back(i);
    else if (eqs[i].rhs.sign() != 0) return did_not_close();
  }
  std::vector<std::pair<std::size_t, std::size_t>> pivots;  // (equation, column)
  for (std::size_t c = 0; c < n; ++c) {
    // No equation leads with this column, so it is free and gets no pivot.
    if (buckets[c].empty()) continue;
    if (auto stop = budget_stop()) return std::unexpected(*stop);
    std::size_t pi = buckets[c].front();
    // A short pivot adds fewer new entries to the other rows; a tie keeps the earliest equation.
    for (std::size_t i : buckets[c])
      if (eqs[i].entries.size() < eqs[pi].entries.size()) pi = i;
    SparseEquation& p = eqs[pi];
    // A copy, since the loop below divides the first entry too and would turn a reference into 1
    // before the rest are scaled.
    const BigRat lead = p.entries.front().second;
    for (auto& [col, v] : p.entries) mpq_div(v.get(), v.get(), lead.get());
    mpq_div(p.rhs.get(), p.rhs.get(), lead.get());
    for (std::size_t ri : buckets[c]) {
      if (ri == pi) continue;
      SparseEquation& r = eqs[ri];
      const std::size_t before = r.entries.size();
      // Also a copy: eliminate replaces r.entries and still needs k for the right side afterwards.
      const BigRat k = r.entries.front().second;
      eliminate(r, k, p);
      // Adding before subtracting keeps the unsigned count from wrapping when the row shrinks.
      stored = stored + r.entries.size() - before;
      if (stored > kMaxStoredEntries) return gave_up();
      // The pivot leads with 1, so column c cancels and r now leads with a later column. The push
      // therefore goes to a bucket still to be visited and never to the one being looped over.
      if (!r.entries.empty()) buckets[r.entries.front().first].push_back(ri);
      else if (r.rhs.sign() != 0) return did_not_close();
    }
    pivots.emplace_back(pi, c);
  }
  std::vector<BigRat> value(n);
  // In reverse order, the columns right of a pivot are either free or already solved. Entry 0 is
  // the pivot itself with coefficient 1, so the inner sum starts at 1.
  for (auto it = pivots.rbegin(); it != pivots.rend(); ++it) {
    const SparseEquation& p = eqs[it->first];
    BigRat v = p.rhs;
    for (std::size_t k = 1; k < p.entries.size(); ++k) {
      BigRat t;
      mpq_mul(t.get(), p.entries[k].second.get(), value[p.entries[k].first].get());
      mpq_sub(v.get(), v.get(), t.get());
    }
    value[it->second] = std::move(v);
  }
  for (const auto& e : system.equations) {
    BigRat s;
    for (const auto& [col, a] : e.entries) {
      if (value[col].sign() == 0) continue;
      BigRat t;
      mpq_mul(t.get(), a.get(), value[col].get());
      mpq_add(s.get(), s.get(), t.get());
    }
    // A mismatch here says nothing about whether a solution exists, so it is not reported as an
    // ansatz that did not close.
    if (!(s == e.rhs)) return gave_up();
  }
  return value;
}

}  // namespace vantorel::norman
