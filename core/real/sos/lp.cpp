#include "core/real/sos/lp.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/budget/budget.hpp"
#include "core/flint/rational.hpp"

namespace vantorel::sos {
namespace {

// One tableau entry: a FLINT rational, whose small values stay inline (no
// allocation, no gcd of big numbers), which most entries here are.
class Q {
 public:
  Q() noexcept { fmpq_init(v_); }
  Q(const Q& o) noexcept { fmpq_init(v_); fmpq_set(v_, o.v_); }
  Q(Q&& o) noexcept { fmpq_init(v_); fmpq_swap(v_, o.v_); }
  Q& operator=(const Q& o) noexcept { fmpq_set(v_, o.v_); return *this; }
  Q& operator=(Q&& o) noexcept { fmpq_swap(v_, o.v_); return *this; }
  ~Q() { fmpq_clear(v_); }
  explicit Q(const BigRat& r) noexcept { fmpq_init(v_); fmpq_set_mpq(v_, r.get()); }
  static Q from_si(long v) noexcept { Q q; fmpq_set_si(q.v_, v, 1); return q; }

  fmpq* get() noexcept { return v_; }
  const fmpq* get() const noexcept { return v_; }
  int sign() const noexcept { return fmpq_sgn(v_); }
  BigRat to_big() const { BigRat r; fmpq_get_mpq(r.get(), v_); return r; }

 private:
  fmpq_t v_;
};

using Row = std::vector<Q>;

struct Tableau {
  std::vector<Row> rows;            // N + 1 entries each, the right-hand side last
  std::vector<std::size_t> basis;   // the basic column of each row
  std::uint64_t pivots = 0;
};

// r ← r − f·src over the columns where src is nonzero.
void subtract_multiple(Row& r, const Q& f, const Row& src, const std::vector<std::size_t>& nz) {
  for (std::size_t j : nz) fmpq_submul(r[j].get(), f.get(), src[j].get());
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
  Q inv;
  fmpq_inv(inv.get(), pr[c].get());
  for (Q& v : pr)
    if (v.sign() != 0) fmpq_mul(v.get(), v.get(), inv.get());
  const std::vector<std::size_t> nz = nonzero_columns(pr);
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    if (i == r || t.rows[i][c].sign() == 0) continue;
    const Q f = t.rows[i][c];
    subtract_multiple(t.rows[i], f, pr, nz);
  }
  if (costs && (*costs)[c].sign() != 0) {
    const Q f = (*costs)[c];
    subtract_multiple(*costs, f, pr, nz);
  }
  t.basis[r] = c;
  return true;
}

// Consecutive degenerate pivots after which the entering column is chosen by
// Bland's rule.
constexpr std::size_t kBlandAfter = 16;

enum class SimplexStatus { Optimal, Unbounded, IterationLimit, Stopped };

struct SimplexResult {
  SimplexStatus status;
  Q value;
};

// The primal simplex from a feasible basis, in place; `c` has N costs.
SimplexResult simplex(Tableau& t, const std::vector<Q>& c, std::size_t N) {
  const std::size_t m = t.rows.size();
  Row r(N + 1);
  for (std::size_t j = 0; j < N; ++j) r[j] = c[j];
  for (std::size_t i = 0; i < m; ++i) {
    const Q& cb = c[t.basis[i]];
    if (cb.sign() != 0) subtract_multiple(r, cb, t.rows[i], nonzero_columns(t.rows[i]));
  }
  // L = 50·m·(N + 1) + 200,000, saturating.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t limit = kMax;
  {
    const unsigned __int128 prod = static_cast<unsigned __int128>(50) * m * (N + 1) + 200000;
    if (prod < kMax) limit = static_cast<std::uint64_t>(prod);
  }
  Q best, ratio;
  std::size_t degenerate_streak = 0;
  for (std::uint64_t iter = 1;; ++iter) {
    // Dantzig's rule (the most negative reduced cost, lowest index on ties)
    // takes far fewer pivots than Bland's; a long run of degenerate pivots
    // switches to Bland's lowest index until the objective moves again, so
    // no basis can repeat.
    const bool bland = degenerate_streak >= kBlandAfter;
    std::optional<std::size_t> enter;
    for (std::size_t j = 0; j < N; ++j) {
      if (r[j].sign() >= 0) continue;
      if (!enter || fmpq_cmp(r[j].get(), r[*enter].get()) < 0) enter = j;
      if (bland) break;
    }
    if (!enter) {
      Q value;
      fmpq_neg(value.get(), r[N].get());
      return {SimplexStatus::Optimal, std::move(value)};
    }
    const std::size_t e = *enter;
    std::optional<std::size_t> leave;
    for (std::size_t i = 0; i < m; ++i) {
      const Q& a = t.rows[i][e];
      if (a.sign() <= 0) continue;
      fmpq_div(ratio.get(), t.rows[i][N].get(), a.get());
      if (!leave) {
        leave = i;
        best = ratio;
        continue;
      }
      const int cmp = fmpq_cmp(ratio.get(), best.get());
      if (cmp < 0 || (cmp == 0 && t.basis[i] < t.basis[*leave])) {
        leave = i;
        best = ratio;
      }
    }
    if (!leave) return {SimplexStatus::Unbounded, {}};
    degenerate_streak = best.sign() == 0 ? degenerate_streak + 1 : 0;
    if (!pivot(t, *leave, e, &r)) return {SimplexStatus::Stopped, {}};
    if (iter >= limit) return {SimplexStatus::IterationLimit, {}};
  }
}

LpOutcome outcome(LpStatus s, const Tableau& t) { return {s, {}, t.pivots}; }

// The sign pattern of an equality row over the columns still in play.
struct RowSigns {
  bool pos = false, neg = false;
};

}  // namespace

LpOutcome solve_tableau(const LinearProgram& lp) {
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
    for (std::size_t j = 0; j < n && j < row.coeffs.size(); ++j)
      if (row.coeffs[j].sign() != 0) tr[j] = Q(row.coeffs[j]);
    if (row.relation == LpRelation::Ge) tr[slack++] = Q::from_si(-1);
    if (row.relation == LpRelation::Le) tr[slack++] = Q::from_si(1);
    tr[N1] = Q(row.rhs);
    if (row.rhs.sign() < 0)
      for (std::size_t j = 0; j <= N1; ++j) fmpq_neg(tr[j].get(), tr[j].get());
    tr[width + i] = Q::from_si(1);
    t.rows.push_back(std::move(tr));
    t.basis.push_back(width + i);
  }

  std::vector<Q> phase1(N1);
  for (std::size_t j = width; j < N1; ++j) phase1[j] = Q::from_si(1);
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

  std::vector<Q> phase2(width);
  for (std::size_t j = 0; j < n && j < lp.objective.size(); ++j) phase2[j] = Q(lp.objective[j]);
  SimplexResult r2 = simplex(t2, phase2, width);
  if (r2.status == SimplexStatus::Stopped) return outcome(LpStatus::Stopped, t2);
  if (r2.status == SimplexStatus::IterationLimit) return outcome(LpStatus::IterationLimit, t2);
  if (r2.status == SimplexStatus::Unbounded) return outcome(LpStatus::Unbounded, t2);
  LpOutcome out{LpStatus::Optimal, std::vector<BigRat>(n), t2.pivots};
  for (std::size_t i = 0; i < t2.rows.size(); ++i)
    if (t2.basis[i] < n) out.x[t2.basis[i]] = t2.rows[i][width].to_big();
  return out;
}


// Presolve: with x ≥ 0, an equality row whose right-hand side is 0 and whose
// coefficients share one sign forces every variable it touches to 0, and a
// row whose coefficients cannot reach the sign of its right-hand side is
// infeasible. In the Gram programmes this drops every generator that would
// put a square outside the Newton polytope of the target, before any pivot.
LpOutcome solve_exact(const LinearProgram& lp) {
  const std::size_t n = lp.n, m = lp.rows.size();
  std::vector<bool> col(n, true), row(m, true);
  auto coeff_sign = [&](const LpRow& r, std::size_t j) { return j < r.coeffs.size() ? r.coeffs[j].sign() : 0; };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < m; ++i) {
      const LpRow& r = lp.rows[i];
      if (!row[i] || r.relation != LpRelation::Eq) continue;
      RowSigns sg;
      for (std::size_t j = 0; j < n; ++j) {
        if (!col[j]) continue;
        const int s = coeff_sign(r, j);
        sg.pos = sg.pos || s > 0;
        sg.neg = sg.neg || s < 0;
      }
      const int b = r.rhs.sign();
      if ((b > 0 && !sg.pos) || (b < 0 && !sg.neg)) return {LpStatus::Infeasible, {}, 0};
      if (b != 0 || (sg.pos && sg.neg)) continue;
      for (std::size_t j = 0; j < n; ++j)
        if (col[j] && coeff_sign(r, j) != 0) col[j] = false;
      row[i] = false;
      changed = true;
    }
  }
  if (std::all_of(col.begin(), col.end(), [](bool c) { return c; }) &&
      std::all_of(row.begin(), row.end(), [](bool r) { return r; }))
    return solve_tableau(lp);

  std::vector<std::size_t> kept;
  for (std::size_t j = 0; j < n; ++j)
    if (col[j]) kept.push_back(j);
  LinearProgram reduced = LinearProgram::make(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k)
    if (kept[k] < lp.objective.size()) reduced.objective[k] = lp.objective[kept[k]];
  for (std::size_t i = 0; i < m; ++i) {
    if (!row[i]) continue;
    const LpRow& r = lp.rows[i];
    LpRow out{std::vector<BigRat>(kept.size()), r.relation, r.rhs};
    for (std::size_t k = 0; k < kept.size(); ++k)
      if (kept[k] < r.coeffs.size()) out.coeffs[k] = r.coeffs[kept[k]];
    reduced.rows.push_back(std::move(out));
  }
  LpOutcome out = solve_tableau(reduced);
  if (out.status != LpStatus::Optimal) return out;
  std::vector<BigRat> x(n);
  for (std::size_t k = 0; k < kept.size(); ++k) x[kept[k]] = std::move(out.x[k]);
  out.x = std::move(x);
  return out;
}

}  // namespace vantorel::sos
