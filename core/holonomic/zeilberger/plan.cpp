// The probe plans, the elimination that solves one probe, and the
// minimality statement.
#include <algorithm>

#include "core/holonomic/zeilberger/search.hpp"

namespace vantorel::zeilberger {

void for_each_probe(const ZeilbergerOpts& opts, bool minimal, const std::function<bool(Probe)>& visit) {
  const std::uint64_t jmax = opts.max_order, dmax = opts.max_degree;
  if (jmax == 0) return;
  if (minimal) {
    for (std::uint64_t j = 1; j <= jmax; ++j)
      for (std::uint64_t d = 0; d <= dmax; ++d) {
        if (!visit({j, d})) return;
        if (d == UINT64_MAX) break;
      }
    return;
  }
  // cost = d + 3(J − 1); the orders with a degree in 0..dmax at this cost are
  // J ∈ [⌈(cost − dmax)/3⌉ + 1, ⌊cost/3⌋ + 1] ∩ [1, jmax].
  using Wide = unsigned __int128;
  const Wide last = Wide(dmax) + 3 * (Wide(jmax) - 1);
  for (Wide cost = 0; cost <= last; ++cost) {
    const Wide lo = cost > dmax ? (cost - dmax + 2) / 3 + 1 : 1;
    const Wide hi = std::min<Wide>(cost / 3 + 1, jmax);
    for (Wide j = lo; j <= hi; ++j)
      if (!visit({static_cast<std::uint64_t>(j), static_cast<std::uint64_t>(cost - 3 * (j - 1))})) return;
  }
}

std::vector<Probe> probe_plan(const ZeilbergerOpts& opts, bool minimal) {
  std::vector<Probe> out;
  for_each_probe(opts, minimal, [&](Probe p) {
    out.push_back(p);
    return true;
  });
  return out;
}

bool order_is_minimal(std::uint64_t order, const std::vector<std::uint64_t>& counters, std::uint64_t max_order,
                      std::uint64_t max_degree) {
  if (order > max_order) return false;
  for (std::uint64_t j = 1; j < order; ++j) {
    const std::uint64_t seen = j <= counters.size() ? counters[j - 1] : 0;
    if (max_degree == UINT64_MAX || seen != max_degree + 1) return false;
  }
  return true;
}

namespace {

// A row and its right-hand side times one common multiple of all their
// denominators: polynomials with integer coefficients.
std::vector<ZxPoly> cleared_row(std::vector<UniRatFn> row, UniRatFn rhs) {
  row.push_back(std::move(rhs));
  ClearedForm cl = UniRatFnPoly::clear(row);
  cl.rows.rows.resize(row.size());  // clear keeps one row per entry; zero rows stay empty
  return std::move(cl.rows.rows);
}

UniRatFn field_of(const ZxPoly& p) { return UniRatFn::from_poly(qfield::from_zx(p)); }

}  // namespace

// Fraction-free elimination (Bareiss) over Z[n] on the cleared rows: every
// division is exact, so no gcd is taken. The pivot columns are those of
// Gauss–Jordan with the first non-zero row as pivot, and with the free
// variables 0 the solution is the same.
std::optional<std::vector<UniRatFn>> solve_probe(std::vector<std::vector<UniRatFn>> rows, std::vector<UniRatFn> rhs,
                                                 const std::function<bool()>& step) {
  const std::size_t m = rows.size();
  const std::size_t cols = m == 0 ? 0 : rows[0].size();
  std::vector<std::vector<ZxPoly>> a;  // each row with its right-hand side last
  a.reserve(m);
  for (std::size_t r = 0; r < m; ++r) a.push_back(cleared_row(rows[r], rhs[r]));
  std::vector<std::size_t> pivot_col;
  ZxPoly prev = ZxPoly::constant(BigInt(1));
  std::size_t p = 0;
  for (std::size_t c = 0; c < cols && p < m; ++c) {
    std::size_t r = p;
    while (r < m && a[r][c].is_zero()) ++r;
    if (r == m) continue;
    std::swap(a[r], a[p]);
    const ZxPoly piv = a[p][c];
    for (std::size_t l = p + 1; l < m; ++l) {
      if (step && !step()) return std::nullopt;
      const ZxPoly f = a[l][c];
      for (std::size_t j = c; j <= cols; ++j) {
        ZxPoly v = ZxPoly::sub(ZxPoly::mul(piv, a[l][j]), ZxPoly::mul(f, a[p][j]));
        auto q = ZxPoly::exact_div(v, prev);
        a[l][j] = q ? std::move(*q) : std::move(v);  // exact by Sylvester's identity
      }
    }
    prev = piv;
    pivot_col.push_back(c);
    ++p;
  }
  for (std::size_t r = p; r < m; ++r)
    if (!a[r][cols].is_zero()) return std::nullopt;
  // Back substitution over Q(n); the free variables stay 0.
  std::vector<UniRatFn> x(cols, UniRatFn::zero());
  for (std::size_t r = p; r-- > 0;) {
    if (step && !step()) return std::nullopt;
    UniRatFn acc = field_of(a[r][cols]);
    for (std::size_t t = r + 1; t < p; ++t) {
      const std::size_t j = pivot_col[t];
      if (!a[r][j].is_zero() && !x[j].is_zero()) acc = UniRatFn::sub(acc, UniRatFn::mul(field_of(a[r][j]), x[j]));
    }
    x[pivot_col[r]] = *UniRatFn::div(acc, field_of(a[r][pivot_col[r]]));
  }
  return x;
}

}  // namespace vantorel::zeilberger
