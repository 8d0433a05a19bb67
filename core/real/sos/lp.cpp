#include "core/real/sos/lp.hpp"

#include <limits>
#include <optional>

#include "core/budget/budget.hpp"

namespace vantorel::sos {
namespace {

using Row = std::vector<BigRat>;

struct Tableau {
  std::vector<Row> rows;            // N + 1 entries each, the right-hand side last
  std::vector<std::size_t> basis;   // the basic column of each row
  std::uint64_t pivots = 0;
};

// r ← r − f·src over the columns where src is nonzero.
void subtract_multiple(Row& r, const BigRat& f, const Row& src, const std::vector<std::size_t>& nz) {
  BigRat t;
  for (std::size_t j : nz) {
    mpq_mul(t.get(), f.get(), src[j].get());
    mpq_sub(r[j].get(), r[j].get(), t.get());
  }
}

std::vector<std::size_t> nonzero_columns(const Row& r) {
  std::vector<std::size_t> nz;
  for (std::size_t j = 0; j < r.size(); ++j)
    if (r[j].sign() != 0) nz.push_back(j);
  return nz;
}

// One exact pivot on (r, c); `costs`, when given, is updated with it. The
// budget is charged first: a stop is parked and false returned.
bool pivot(Tableau& t, std::size_t r, std::size_t c, Row* costs) {
  if (auto ok = budget::check(); !ok) {
    budget::store_trip(ok.error());
    return false;
  }
  ++t.pivots;
  Row& pr = t.rows[r];
  const BigRat p = pr[c];
  for (BigRat& v : pr)
    if (v.sign() != 0) mpq_div(v.get(), v.get(), p.get());
  const std::vector<std::size_t> nz = nonzero_columns(pr);
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    if (i == r || t.rows[i][c].sign() == 0) continue;
    const BigRat f = t.rows[i][c];
    subtract_multiple(t.rows[i], f, pr, nz);
  }
  if (costs && (*costs)[c].sign() != 0) {
    const BigRat f = (*costs)[c];
    subtract_multiple(*costs, f, pr, nz);
  }
  t.basis[r] = c;
  return true;
}

enum class SimplexStatus { Optimal, Unbounded, IterationLimit, Stopped };

struct SimplexResult {
  SimplexStatus status;
  BigRat value;
};

// The primal simplex from a feasible basis, in place; `c` has N costs.
SimplexResult simplex(Tableau& t, const std::vector<BigRat>& c, std::size_t N) {
  const std::size_t m = t.rows.size();
  Row r(N + 1);
  for (std::size_t j = 0; j < N; ++j) r[j] = c[j];
  for (std::size_t i = 0; i < m; ++i) {
    const BigRat& cb = c[t.basis[i]];
    if (cb.sign() != 0) subtract_multiple(r, cb, t.rows[i], nonzero_columns(t.rows[i]));
  }
  // L = 50·m·(N + 1) + 200,000, saturating.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t limit = kMax;
  {
    const unsigned __int128 prod = static_cast<unsigned __int128>(50) * m * (N + 1) + 200000;
    if (prod < kMax) limit = static_cast<std::uint64_t>(prod);
  }
  BigRat best, ratio;
  for (std::uint64_t iter = 1;; ++iter) {
    std::optional<std::size_t> enter;
    for (std::size_t j = 0; j < N; ++j)
      if (r[j].sign() < 0) {
        enter = j;
        break;
      }
    if (!enter) return {SimplexStatus::Optimal, -r[N]};
    const std::size_t e = *enter;
    std::optional<std::size_t> leave;
    for (std::size_t i = 0; i < m; ++i) {
      const BigRat& a = t.rows[i][e];
      if (a.sign() <= 0) continue;
      mpq_div(ratio.get(), t.rows[i][N].get(), a.get());
      if (!leave) {
        leave = i;
        best = ratio;
        continue;
      }
      const int cmp = mpq_cmp(ratio.get(), best.get());
      if (cmp < 0 || (cmp == 0 && t.basis[i] < t.basis[*leave])) {
        leave = i;
        best = ratio;
      }
    }
    if (!leave) return {SimplexStatus::Unbounded, {}};
    if (!pivot(t, *leave, e, &r)) return {SimplexStatus::Stopped, {}};
    if (iter >= limit) return {SimplexStatus::IterationLimit, {}};
  }
}

LpOutcome outcome(LpStatus s, const Tableau& t) { return {s, {}, t.pivots}; }

}  // namespace

LpOutcome solve_exact(const LinearProgram& lp) {
  const std::size_t n = lp.n;
  const std::size_t m = lp.rows.size();
  if (m == 0) {
    for (std::size_t j = 0; j < n && j < lp.objective.size(); ++j)
      if (lp.objective[j].sign() < 0) return {LpStatus::Unbounded, {}, 0};
    return {LpStatus::Optimal, std::vector<BigRat>(n), 0};
  }

  // Standard form: slack columns n … n+s−1, right-hand sides made ≥ 0; then
  // one artificial column per row, basic in its row.
  std::size_t s = 0;
  for (const LpRow& row : lp.rows)
    if (row.relation != LpRelation::Eq) ++s;
  const std::size_t width = n + s;
  const std::size_t N1 = width + m;
  Tableau t;
  t.rows.reserve(m);
  std::size_t slack = n;
  for (std::size_t i = 0; i < m; ++i) {
    const LpRow& row = lp.rows[i];
    Row tr(N1 + 1);
    for (std::size_t j = 0; j < n && j < row.coeffs.size(); ++j) tr[j] = row.coeffs[j];
    if (row.relation == LpRelation::Ge) tr[slack++] = BigRat(-1, 1);
    if (row.relation == LpRelation::Le) tr[slack++] = BigRat(1, 1);
    tr[N1] = row.rhs;
    if (row.rhs.sign() < 0)
      for (std::size_t j = 0; j < width; ++j) mpq_neg(tr[j].get(), tr[j].get());
    if (row.rhs.sign() < 0) mpq_neg(tr[N1].get(), tr[N1].get());
    tr[width + i] = BigRat(1, 1);
    t.rows.push_back(std::move(tr));
    t.basis.push_back(width + i);
  }

  std::vector<BigRat> phase1(N1);
  for (std::size_t j = width; j < N1; ++j) phase1[j] = BigRat(1, 1);
  SimplexResult r1 = simplex(t, phase1, N1);
  if (r1.status == SimplexStatus::Stopped) return outcome(LpStatus::Stopped, t);
  if (r1.status == SimplexStatus::IterationLimit) return outcome(LpStatus::IterationLimit, t);
  if (r1.status == SimplexStatus::Unbounded) return outcome(LpStatus::Unbounded, t);
  if (r1.value.sign() > 0) return outcome(LpStatus::Infeasible, t);

  // Drive the artificials out of the basis; a row without a nonzero entry
  // among the real columns is redundant and goes.
  std::vector<bool> drop(m, false);
  for (std::size_t i = 0; i < m; ++i) {
    if (t.basis[i] < width) continue;
    std::optional<std::size_t> col;
    for (std::size_t j = 0; j < width; ++j)
      if (t.rows[i][j].sign() != 0) {
        col = j;
        break;
      }
    if (!col) {
      drop[i] = true;
      continue;
    }
    if (!pivot(t, i, *col, nullptr)) return outcome(LpStatus::Stopped, t);
  }
  Tableau t2;
  t2.pivots = t.pivots;
  for (std::size_t i = 0; i < m; ++i) {
    if (drop[i]) continue;
    Row row(width + 1);
    for (std::size_t j = 0; j < width; ++j) row[j] = std::move(t.rows[i][j]);
    row[width] = std::move(t.rows[i][N1]);
    t2.rows.push_back(std::move(row));
    t2.basis.push_back(t.basis[i]);
  }

  std::vector<BigRat> phase2(width);
  for (std::size_t j = 0; j < n && j < lp.objective.size(); ++j) phase2[j] = lp.objective[j];
  SimplexResult r2 = simplex(t2, phase2, width);
  if (r2.status == SimplexStatus::Stopped) return outcome(LpStatus::Stopped, t2);
  if (r2.status == SimplexStatus::IterationLimit) return outcome(LpStatus::IterationLimit, t2);
  if (r2.status == SimplexStatus::Unbounded) return outcome(LpStatus::Unbounded, t2);
  LpOutcome out{LpStatus::Optimal, std::vector<BigRat>(n), t2.pivots};
  for (std::size_t i = 0; i < t2.rows.size(); ++i)
    if (t2.basis[i] < n) out.x[t2.basis[i]] = t2.rows[i][width];
  return out;
}

}  // namespace vantorel::sos
