// Rational canonical form: invariant factors from the Smith form of xI − A,
// companion blocks, Krylov chains for the transform, then the proof.
//
// Every entry is an exact rational (anything else is refused up front), so
// the chains and the check A·P = P·F run in exact arithmetic (the chains in
// integers, A scaled by its common denominator): an exact zero there is a
// proof, and it spares the simplifier n³ products. A matrix with a cyclic
// unit vector has one invariant factor, its characteristic polynomial, and
// skips the Smith form.
#include "core/matrix/frobenius.hpp"

#include <atomic>
#include <string>

#include "core/budget/budget.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/matrix.hpp"
#include "core/flint/multimodular.hpp"
#include "core/flint/qpoly.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/integral_form.hpp"
#include "core/matrix/jordan.hpp"
#include "core/matrix/linear_algebra_internal.hpp"
#include "core/matrix/smith_poly.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel::normal_form {
namespace {

using LE = LinearAlgebraError;
using linear_algebra::FlintMatrix;
using linear_algebra::RationalRows;
using Vec = std::vector<BigRat>;
using flint::Fmpz;
using linear_algebra::IntegerColumn;
using linear_algebra::IntegralForm;

std::atomic<std::uint64_t> g_lambda_counter{0};

RationalRows rows_of(const FlintMatrix& m, std::size_t rows, std::size_t cols) {
  RationalRows out(rows, Vec(cols));
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) out[i][j] = m.at(i, j);
  return out;
}

// q(A) by Horner's rule from the top coefficient: M ← M·A + c·I.
RationalRows evaluate_at(const RatUniPoly& q, const RationalRows& a) {
  const std::size_t n = a.size();
  if (q.degree() <= 0) {  // c·I
    RationalRows out(n, Vec(n));
    if (!q.is_zero())
      for (std::size_t i = 0; i < n; ++i) out[i][i] = q[0];
    return out;
  }
  FlintMatrix fa(a, n), m(n, n), t(n, n);
  fmpq_t c;
  fmpq_init(c);
  for (std::size_t k = q.size(); k-- > 0;) {
    fmpq_mat_mul(t.get(), m.get(), fa.get());
    fmpq_mat_swap(t.get(), m.get());
    fmpq_set_mpq(c, q[k].get());
    for (std::size_t i = 0; i < n; ++i) {
      fmpq* d = fmpq_mat_entry(m.get(), static_cast<slong>(i), static_cast<slong>(i));
      fmpq_add(d, d, c);
    }
  }
  fmpq_clear(c);
  return rows_of(m, n, n);
}

// The companion block of f: ones below the diagonal, −f_i/ℓ in the last column.
RationalRows companion(const RatUniPoly& f) {
  const std::size_t d = static_cast<std::size_t>(f.degree());
  RationalRows b(d, Vec(d));
  const BigRat& lead = f.back();
  for (std::size_t i = 0; i + 1 < d; ++i) b[i + 1][i] = BigRat(BigInt(1), BigInt(1));
  for (std::size_t i = 0; i < d; ++i) {
    mpq_div(b[i][d - 1].get(), f[i].get(), lead.get());
    mpq_neg(b[i][d - 1].get(), b[i][d - 1].get());
  }
  return b;
}

RationalRows block_diagonal(const std::vector<RationalRows>& blocks, std::size_t n) {
  RationalRows out(n, Vec(n));
  std::size_t at = 0;
  for (const RationalRows& b : blocks) {
    for (std::size_t i = 0; i < b.size(); ++i)
      for (std::size_t j = 0; j < b.size(); ++j) out[at + i][at + j] = b[i][j];
    at += b.size();
  }
  return out;
}

// M·u for the start vectors u = e_0 … e_{n−1}, then e_i + e_j for i < j (by
// i then j): a column of M or the sum of two, taken when asked for.
Vec start_head(const RationalRows& m, std::size_t index) {
  const std::size_t n = m.size();
  Vec out(n);
  if (index < n) {
    for (std::size_t r = 0; r < n; ++r) out[r] = m[r][index];
    return out;
  }
  index -= n;
  std::size_t i = 0;
  while (index >= n - 1 - i) index -= n - 1 - i++;
  const std::size_t j = i + 1 + index;
  for (std::size_t r = 0; r < n; ++r) mpq_add(out[r].get(), m[r][i].get(), m[r][j].get());
  return out;
}

// ker M over ℚ as rational vectors (M square, rows of rationals).
std::vector<Vec> kernel(const RationalRows& m, ExprPool& pool) {
  const std::size_t n = m.size();
  auto basis = linear_algebra::nullspace(linear_algebra::rational_rows_to_matrix(m, n, pool), pool);
  std::vector<Vec> out;
  if (!basis) {
    zero_test::clear_refusal();
    return out;
  }
  for (const Matrix& c : *basis) {
    Vec v;
    for (ExprId e : c.entries) {
      auto q = linear_algebra::entry_to_rational(pool, e);
      if (!q) return {};
      v.push_back(std::move(*q));
    }
    out.push_back(std::move(v));
  }
  return out;
}

// Σ_i t^i·v_i.
Vec moment_combination(const std::vector<Vec>& vectors, std::size_t n, std::size_t t) {
  Vec out(n);
  BigRat power(BigInt(1), BigInt(1)), step(BigInt(static_cast<long>(t)), BigInt(1)), term;
  for (const Vec& v : vectors) {
    for (std::size_t e = 0; e < n; ++e) {
      mpq_mul(term.get(), power.get(), v[e].get());
      mpq_add(out[e].get(), out[e].get(), term.get());
    }
    mpq_mul(power.get(), power.get(), step.get());
  }
  return out;
}

// The chain q(A)·w, A·q(A)·w, … of deg f vectors for each factor f, in
// factor order. Factors are served in diagonal order, each from the start
// vectors; the second pass serves the largest factor first and, after the
// start vectors, also tries the vectors of ker f(A) and their pairwise sums.
// Taking the small factors first from the image of q(A) alone can block a
// derogatory matrix (for J₂(2) ⊕ J₁(2) that image lies inside every chain
// of the large factor), which is what the second pass is for. Unit vectors
// and their pairs can all miss (no such vector is cyclic for diag(1, 2, 3)),
// so the second pass goes on along moment curves, q(A)·(1, t, t², …) and
// Σ t^i·k_i over the kernel basis for t = 1 … n² + 1: the heads that fail
// lie in finitely many proper subspaces, and such a curve meets each in at
// most n − 1 points.
std::optional<std::vector<std::vector<Vec>>> krylov_chains(const std::vector<RatUniPoly>& factors,
                                                           const RationalRows& a, const IntegralForm& integral,
                                                           bool largest_first, ExprPool& pool) {
  const std::size_t n = a.size();
  std::vector<std::vector<Vec>> chains(factors.size());
  std::vector<IntegerColumn> collected;
  std::vector<IntegerColumn> fresh;
  std::vector<Fmpz> dens;
  for (std::size_t step = 0; step < factors.size(); ++step) {
    const std::size_t k = largest_first ? factors.size() - 1 - step : step;
    const RatUniPoly& f = factors[k];
    auto [q, r] = RatUniPoly::divrem(factors.back(), f);
    if (!r.is_zero()) return std::nullopt;
    const RationalRows m = evaluate_at(q, a);
    std::vector<Vec> extra, ker;
    if (largest_first) {
      ker = kernel(evaluate_at(f, a), pool);
      extra = ker;
      for (std::size_t i = 0; i < ker.size(); ++i)
        for (std::size_t j = i + 1; j < ker.size(); ++j) {
          Vec s = ker[i];
          for (std::size_t e = 0; e < n; ++e) mpq_add(s[e].get(), s[e].get(), ker[j][e].get());
          extra.push_back(std::move(s));
        }
    }
    const std::size_t starts = n + n * (n - 1) / 2;
    const std::size_t listed = starts + extra.size();
    const std::size_t curve = largest_first ? 2 * (n * n + 1) : 0;
    std::vector<Vec> m_columns;
    for (std::size_t j = 0; largest_first && j < n; ++j) m_columns.push_back(start_head(m, j));
    bool accepted = false;
    for (std::size_t h = 0; h < listed + curve && !accepted; ++h) {
      Vec head;
      if (h < starts) head = start_head(m, h);
      else if (h < listed) head = extra[h - starts];
      else if ((h - listed) % 2 == 0) head = moment_combination(m_columns, n, (h - listed) / 2 + 1);
      else if (!ker.empty()) head = moment_combination(ker, n, (h - listed) / 2 + 1);
      else continue;
      const std::size_t deg = static_cast<std::size_t>(f.degree());
      integral.chain(head, deg, fresh, dens);
      if (budget::trip_slot()) return std::nullopt;
      if (!linear_algebra::columns_independent(collected, fresh, n)) continue;
      std::vector<Vec> chain;
      for (std::size_t c = 0; c < deg; ++c) chain.push_back(linear_algebra::rational_column(fresh[c], dens[c]));
      collected.insert(collected.end(), fresh.begin(), fresh.end());
      chains[k] = std::move(chain);
      accepted = true;
    }
    if (!accepted) return std::nullopt;
  }
  return chains;
}

Matrix column(const Vec& v, ExprPool& pool) {
  IdList ids;
  for (const BigRat& x : v) ids.push_back(eigen::rational_node(x, pool));
  return Matrix(v.size(), 1, std::move(ids));
}

// A·P = P·F and rank P = n, exactly.
bool similar_by(const RationalRows& a, const RationalRows& p, const RationalRows& f) {
  const std::size_t n = a.size();
  FlintMatrix fa(a, n), fp(p, n), ff(f, n), left(n, n), right(n, n);
  fmpq_mat_mul(left.get(), fa.get(), fp.get());
  fmpq_mat_mul(right.get(), fp.get(), ff.get());
  if (!fmpq_mat_equal(left.get(), right.get())) return false;
  return flint::rational_rank(fp.get()) == n;
}

// The non-constant invariant factors of xI − A, monic, in divisibility
// order. A cyclic A has one, its characteristic polynomial; otherwise the
// Smith diagonal of xI − A decides.
std::vector<RatUniPoly> invariant_factors(const RationalRows& a, const IntegralForm& integral) {
  const std::size_t n = a.size();
  if (n == 0) return {};
  const bool cyclic = integral.cyclic();
  if (budget::trip_slot()) return {};  // stopped: the parked stop is raised instead
  if (cyclic) {
    FlintMatrix m(a, n);
    FmpqPoly cp;
    // A stop leaves no factors; the caller's next budget check raises it.
    if (!flint::rational_charpoly_stoppable(cp.get(), m.get(), [] { return !budget::parked_stop(); })) return {};
    return {RatUniPoly{cp.coefficients()}};
  }
  PolyRows char_rows(n, PolyRow(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const RatUniPoly c = RatUniPoly::constant(a[i][j]);
      char_rows[i][j] = i == j ? RatUniPoly::sub(RatUniPoly::x(), c) : RatUniPoly::sub({}, c);
    }
  std::vector<RatUniPoly> factors;
  for (RatUniPoly& f : smith_poly::smith_diagonal(PolyMatrix::from_rows(std::move(char_rows)).value()))
    if (f.degree() >= 1) factors.push_back(std::move(f));
  return factors;
}

LE refuse_over_field() {
  zero_test::clear_refusal();
  return LE::UnsupportedField{};
}

}  // namespace

std::optional<RatUniPoly> entry_to_rat_poly(const ExprPool& pool, ExprId e) {
  auto q = linear_algebra::entry_to_rational(pool, e);
  if (!q) return std::nullopt;
  return RatUniPoly::constant(*q);
}

LinalgResult<std::pair<Matrix, Matrix>> rational_canonical_form(const Matrix& a, ExprPool& pool) {
  if (!a.is_square()) return std::unexpected(LE::SquareRequired{});
  const std::uint64_t counter = g_lambda_counter.fetch_add(1, std::memory_order_relaxed);
  (void)pool.symbol("__frobenius_lambda_" + std::to_string(counter), Domain::Complex);
  const std::size_t n = a.rows;

  RationalRows grid(n, Vec(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      auto c = linear_algebra::entry_to_rational(pool, a.at(i, j));
      if (!c) return std::unexpected(LE::EntryNotRational{});
      grid[i][j] = std::move(*c);
    }

  const IntegralForm integral(grid);
  const std::vector<RatUniPoly> factors = invariant_factors(grid, integral);
  if (factors.empty()) return std::unexpected(refuse_over_field());

  std::vector<RationalRows> blocks;
  for (const RatUniPoly& f : factors) blocks.push_back(companion(f));

  auto chains = krylov_chains(factors, grid, integral, /*largest_first=*/false, pool);
  if (!chains) chains = krylov_chains(factors, grid, integral, /*largest_first=*/true, pool);
  if (!chains) return std::unexpected(LE::NullspaceFailed{});
  std::vector<Vec> chain_columns;
  std::vector<Matrix> collected;
  for (const std::vector<Vec>& chain : *chains)
    for (const Vec& v : chain) {
      chain_columns.push_back(v);
      collected.push_back(column(v, pool));
    }
  if (collected.size() != n) return std::unexpected(LE::NullspaceFailed{});
  auto p = Matrix::from_columns(collected);
  if (!p) return std::unexpected(LE::NullspaceFailed{});

  RationalRows p_rows(n, Vec(n));
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) p_rows[i][j] = chain_columns[j][i];
  const RationalRows f_rows = block_diagonal(blocks, n);
  if (!similar_by(grid, p_rows, f_rows)) return std::unexpected(LE::SimilarityTransformFailed{});
  return std::pair{std::move(*p), linear_algebra::rational_rows_to_matrix(f_rows, n, pool)};
}

}  // namespace vantorel::normal_form

namespace vantorel {

LinalgResult<std::pair<Matrix, Matrix>> Matrix::rational_canonical_form(ExprPool& pool) const {
  return normal_form::rational_canonical_form(*this, pool);
}

}  // namespace vantorel
