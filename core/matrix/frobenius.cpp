// Rational canonical form: invariant factors from the Smith form of xI − A,
// companion blocks, Krylov chains for the transform, then the proof.
//
// Every entry is an exact rational (anything else is refused up front), so
// the chains and the check A·P = P·F run in exact rational arithmetic: an
// exact zero there is a proof, and it spares the simplifier n³ products.
#include "core/matrix/frobenius.hpp"

#include <atomic>
#include <string>

#include "core/kernel/pool.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/jordan.hpp"
#include "core/matrix/smith_poly.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel::normal_form {
namespace {

using LE = LinearAlgebraError;
using linear_algebra::RationalRows;
using Vec = std::vector<BigRat>;

std::atomic<std::uint64_t> g_lambda_counter{0};

BigRat qmul(const BigRat& a, const BigRat& b) {
  BigRat r;
  mpq_mul(r.get(), a.get(), b.get());
  return r;
}
void addmul(BigRat& acc, const BigRat& a, const BigRat& b) {
  BigRat t = qmul(a, b);
  mpq_add(acc.get(), acc.get(), t.get());
}

Vec mat_vec(const RationalRows& a, const Vec& v) {
  Vec out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < v.size(); ++j)
      if (v[j].sign() != 0) addmul(out[i], a[i][j], v[j]);
  return out;
}

RationalRows mat_mul(const RationalRows& a, const RationalRows& b) {
  const std::size_t n = a.size(), m = b.empty() ? 0 : b[0].size();
  RationalRows out(n, Vec(m));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < b.size(); ++k)
      if (a[i][k].sign() != 0)
        for (std::size_t j = 0; j < m; ++j) addmul(out[i][j], a[i][k], b[k][j]);
  return out;
}

// q(A) by Horner's rule from the top coefficient: M ← M·A + c·I.
RationalRows evaluate_at(const RatUniPoly& q, const RationalRows& a) {
  const std::size_t n = a.size();
  RationalRows m(n, Vec(n));
  for (std::size_t k = q.coefficients.size(); k-- > 0;) {
    m = mat_mul(m, a);
    for (std::size_t i = 0; i < n; ++i) mpq_add(m[i][i].get(), m[i][i].get(), q.coefficients[k].get());
  }
  return m;
}

// The companion block of f: ones below the diagonal, −f_i/ℓ in the last column.
RationalRows companion(const RatUniPoly& f) {
  const std::size_t d = static_cast<std::size_t>(f.degree());
  RationalRows b(d, Vec(d));
  const BigRat& lead = f.coefficients.back();
  for (std::size_t i = 0; i + 1 < d; ++i) b[i + 1][i] = BigRat(BigInt(1), BigInt(1));
  for (std::size_t i = 0; i < d; ++i) {
    mpq_div(b[i][d - 1].get(), f.coefficients[i].get(), lead.get());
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

// e_0 … e_{n−1}, then e_i + e_j for i < j, by i then j.
std::vector<Vec> start_vectors(std::size_t n) {
  std::vector<Vec> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.emplace_back(n);
    out.back()[i] = BigRat(BigInt(1), BigInt(1));
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      out.emplace_back(n);
      out.back()[i] = BigRat(BigInt(1), BigInt(1));
      out.back()[j] = BigRat(BigInt(1), BigInt(1));
    }
  return out;
}

Matrix column(const Vec& v, ExprPool& pool) {
  IdList ids;
  for (const BigRat& x : v) ids.push_back(eigen::rational_node(x, pool));
  return Matrix(v.size(), 1, std::move(ids));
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

// The chain q(A)·w, A·q(A)·w, … of deg f vectors for each factor f, in
// factor order. Factors are served in diagonal order, each from the start
// vectors; the second pass serves the largest factor first and, after the
// start vectors, also tries the vectors of ker f(A) and their pairwise sums.
// Taking the small factors first from the image of q(A) alone can block a
// derogatory matrix (for J₂(2) ⊕ J₁(2) that image lies inside every chain
// of the large factor), which is what the second pass is for.
std::optional<std::vector<std::vector<Vec>>> krylov_chains(const std::vector<RatUniPoly>& factors,
                                                           const RationalRows& a, bool largest_first,
                                                           ExprPool& pool) {
  const std::size_t n = a.size();
  std::vector<std::vector<Vec>> chains(factors.size());
  std::vector<Matrix> collected;
  const std::vector<Vec> starts = start_vectors(n);
  for (std::size_t step = 0; step < factors.size(); ++step) {
    const std::size_t k = largest_first ? factors.size() - 1 - step : step;
    const RatUniPoly& f = factors[k];
    auto [q, r] = RatUniPoly::divrem(factors.back(), f);
    if (!r.is_zero()) return std::nullopt;
    const RationalRows m = evaluate_at(q, a);
    std::vector<Vec> heads;
    for (const Vec& u : starts) heads.push_back(mat_vec(m, u));
    if (largest_first) {
      const std::vector<Vec> ker = kernel(evaluate_at(f, a), pool);
      heads.insert(heads.end(), ker.begin(), ker.end());
      for (std::size_t i = 0; i < ker.size(); ++i)
        for (std::size_t j = i + 1; j < ker.size(); ++j) {
          Vec s = ker[i];
          for (std::size_t e = 0; e < n; ++e) mpq_add(s[e].get(), s[e].get(), ker[j][e].get());
          heads.push_back(std::move(s));
        }
    }
    bool accepted = false;
    for (const Vec& head : heads) {
      std::vector<Vec> chain{head};
      while (chain.size() < static_cast<std::size_t>(f.degree())) chain.push_back(mat_vec(a, chain.back()));
      std::vector<Matrix> fresh;
      for (const Vec& v : chain) fresh.push_back(column(v, pool));
      if (!columns_independent(collected, fresh, pool)) continue;
      collected.insert(collected.end(), fresh.begin(), fresh.end());
      chains[k] = std::move(chain);
      accepted = true;
      break;
    }
    if (!accepted) return std::nullopt;
  }
  return chains;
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
  PolyRows char_rows(n, PolyRow(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      auto c = entry_to_rat_poly(pool, a.at(i, j));
      if (!c) return std::unexpected(LE::EntryNotRational{});
      grid[i][j] = c->is_zero() ? BigRat() : c->coefficients[0];
      char_rows[i][j] = i == j ? RatUniPoly::sub(RatUniPoly::x(), *c) : RatUniPoly::sub({}, *c);
    }
  auto char_matrix = PolyMatrix::from_rows(std::move(char_rows));
  if (!char_matrix) return std::unexpected(refuse_over_field());

  std::vector<RatUniPoly> factors;
  for (RatUniPoly& f : smith_poly::smith_diagonal(*char_matrix))
    if (f.degree() >= 1) factors.push_back(std::move(f));
  if (factors.empty()) return std::unexpected(refuse_over_field());

  std::vector<RationalRows> blocks;
  for (const RatUniPoly& f : factors) blocks.push_back(companion(f));

  auto chains = krylov_chains(factors, grid, /*largest_first=*/false, pool);
  if (!chains) chains = krylov_chains(factors, grid, /*largest_first=*/true, pool);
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
  if (mat_mul(grid, p_rows) != mat_mul(p_rows, f_rows)) return std::unexpected(LE::SimilarityTransformFailed{});
  auto rank = linear_algebra::rank(*p, pool);
  if (!rank) return std::unexpected(rank.error());
  if (*rank != n) return std::unexpected(LE::SimilarityTransformFailed{});
  return std::pair{std::move(*p), linear_algebra::rational_rows_to_matrix(f_rows, n, pool)};
}

}  // namespace vantorel::normal_form

namespace vantorel {

LinalgResult<std::pair<Matrix, Matrix>> Matrix::rational_canonical_form(ExprPool& pool) const {
  return normal_form::rational_canonical_form(*this, pool);
}

}  // namespace vantorel
