// The linear-algebra error, rational grids, pivot search and the reduced
// row echelon form with rank and subspaces.
#include "core/matrix/linear_algebra.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <unordered_map>

#include "core/common/panic.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/linear_algebra_internal.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel {

VANTOREL_ERROR_DEFAULT_MEMBERS(LinearAlgebraError);

namespace linear_algebra {

// ---- shared helpers (linear_algebra_internal.hpp) ------------------------------------
ExprId S(ExprId id, ExprPool& pool) { return matrix::simplified(id, pool); }

ExprId reciprocal(ExprId e, ExprPool& pool) { return S(pool.pow(e, pool.integer(-1)), pool); }

ExprId minus_product(ExprId x, ExprId d, ExprId y, ExprPool& pool) {
  const ExprId dy = S(pool.mul({d, y}), pool);
  return S(pool.add({x, S(pool.mul({pool.integer(-1), dy}), pool)}), pool);
}

void submul(mpq_ptr target, mpq_srcptr f, mpq_srcptr x, BigRat& scratch) {
  mpq_mul(scratch.get(), f, x);
  mpq_sub(target, target, scratch.get());
}

// ---- rational grids ------------------------------------------------------------------
std::optional<BigRat> entry_to_rational(const ExprPool& pool, ExprId e) {
  if (auto q = pool.as_rational(e)) return q;
  const ExprData& n = pool.node(e);
  const IdList* children = nullptr;
  if (const auto* a = n.get_if<node::Add>()) children = &a->terms;
  if (const auto* m = n.get_if<node::Mul>()) children = &m->factors;
  if (!children) return std::nullopt;
  const bool is_add = n.is<node::Add>();
  BigRat acc = is_add ? BigRat() : BigRat(BigInt(1), BigInt(1));
  for (ExprId c : *children) {
    auto v = entry_to_rational(pool, c);
    if (!v) return std::nullopt;
    if (is_add)
      mpq_add(acc.get(), acc.get(), v->get());
    else
      mpq_mul(acc.get(), acc.get(), v->get());
  }
  return acc;
}

std::optional<RationalRows> rational_grid(const Matrix& m, const ExprPool& pool) {
  RationalRows grid(m.rows);
  for (std::size_t i = 0; i < m.rows; ++i) {
    grid[i].reserve(m.cols);
    for (std::size_t j = 0; j < m.cols; ++j) {
      auto q = entry_to_rational(pool, m.entries[i * m.cols + j]);
      if (!q) return std::nullopt;
      grid[i].push_back(std::move(*q));
    }
  }
  return grid;
}

std::vector<IdList> rational_rows_to_ids(const RationalRows& rows, ExprPool& pool) {
  std::vector<IdList> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    IdList ids;
    ids.reserve(row.size());
    for (const BigRat& q : row) {
      BigRat v = q;
      v.canonicalize();
      ids.push_back(pool.from_big_rational(std::move(v)));
    }
    out.push_back(std::move(ids));
  }
  return out;
}

Matrix rational_rows_to_matrix(const RationalRows& rows, std::size_t cols, ExprPool& pool) {
  IdList entries;
  entries.reserve(rows.size() * cols);
  for (IdList& row : rational_rows_to_ids(rows, pool)) entries.insert(entries.end(), row.begin(), row.end());
  return Matrix(rows.size(), cols, std::move(entries));
}

Matrix rows_to_matrix(const std::vector<IdList>& rows, std::size_t cols) {
  IdList entries;
  entries.reserve(rows.size() * cols);
  for (const IdList& row : rows) entries.insert(entries.end(), row.begin(), row.end());
  return Matrix(rows.size(), cols, std::move(entries));
}

FlintMatrix::FlintMatrix(std::size_t rows, std::size_t cols) {
  fmpq_mat_init(m_, static_cast<slong>(rows), static_cast<slong>(cols));
}

FlintMatrix::FlintMatrix(const RationalRows& grid, std::size_t cols) : FlintMatrix(grid.size(), cols) {
  for (std::size_t i = 0; i < grid.size(); ++i)
    for (std::size_t j = 0; j < cols; ++j)
      fmpq_set_mpq(fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j)), grid[i][j].get());
}

bool FlintMatrix::assign(const Matrix& m, const ExprPool& pool) {
  for (std::size_t i = 0; i < m.rows; ++i)
    for (std::size_t j = 0; j < m.cols; ++j) {
      fmpq* e = fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j));
      const ExprData& n = pool.node(m.entries[i * m.cols + j]);
      if (const auto* z = n.get_if<node::Integer>()) {
        fmpz_set_mpz(fmpq_numref(e), z->value.get());
        fmpz_one(fmpq_denref(e));
      } else if (const auto* q = n.get_if<node::Rational>()) {
        fmpq_set_mpq(e, q->value.get());
      } else if (auto v = entry_to_rational(pool, m.entries[i * m.cols + j])) {
        fmpq_set_mpq(e, v->get());
      } else {
        return false;
      }
    }
  return true;
}

FlintMatrix::~FlintMatrix() { fmpq_mat_clear(m_); }

BigRat FlintMatrix::at(std::size_t i, std::size_t j) const {
  BigRat q;
  fmpq_get_mpq(q.get(), fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j)));
  return q;
}

bool FlintMatrix::is_zero_at(std::size_t i, std::size_t j) const {
  return fmpq_is_zero(fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j)));
}

ExprId RationalInterner::operator()(const fmpz_t num, const fmpz_t den) {
  if (fmpz_fits_si(num) && fmpz_fits_si(den)) {
    const slong n = fmpz_get_si(num), d = fmpz_get_si(den);
    if (n >= INT32_MIN && n <= INT32_MAX && d <= INT32_MAX) {
      const std::uint64_t key =
          (static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) << 32) | static_cast<std::uint32_t>(d);
      auto [it, fresh] = small_.try_emplace(key, ExprId{});
      if (fresh) it->second = d == 1 ? pool_.integer(static_cast<std::int32_t>(n))
                                     : pool_.rational(static_cast<std::int32_t>(n), static_cast<std::int32_t>(d));
      return it->second;
    }
  }
  // Already in lowest terms with a positive denominator: interned as it
  // stands, without the gcd that would only confirm it.
  if (fmpz_is_one(den)) {
    BigInt z;
    fmpz_get_mpz(z.get(), num);
    return pool_.integer_big(std::move(z));
  }
  BigRat q;
  fmpz_get_mpz(mpq_numref(q.get()), num);
  fmpz_get_mpz(mpq_denref(q.get()), den);
  return pool_.intern(node::Rational{std::move(q)});
}

Matrix FlintMatrix::to_matrix(ExprPool& pool) const {
  const auto rows = static_cast<std::size_t>(fmpq_mat_nrows(m_)), cols = static_cast<std::size_t>(fmpq_mat_ncols(m_));
  IdList entries;
  entries.reserve(rows * cols);
  RationalInterner intern(pool);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) {
      const fmpq* e = fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j));
      entries.push_back(intern(fmpq_numref(e), fmpq_denref(e)));
    }
  return Matrix(rows, cols, std::move(entries));
}

// ---- pivots --------------------------------------------------------------------------
LinalgResult<std::optional<Pivot>> find_pivot(std::vector<IdList>& rows, std::size_t r0, std::size_t r1,
                                              std::size_t c, ExprPool& pool) {
  const ExprId zero = pool.integer(0);
  std::optional<ExprId> undecided;
  for (std::size_t i = r0; i < r1; ++i) {
    ExprId& entry = rows.at(i).at(c);
    const ExprId e = S(entry, pool);
    switch (zero_test::is_zero(pool, e)) {
      case ZeroDecision::NonZero: return Pivot{i, e};
      case ZeroDecision::Zero: entry = zero; break;
      case ZeroDecision::Unknown:
        if (!undecided) undecided = e;
        break;
    }
  }
  if (undecided) {
    zero_test::record_refusal(pool, *undecided, false);
    return std::unexpected(LinearAlgebraError::UnsupportedField{});
  }
  return std::nullopt;
}

std::optional<BigInt> exact_isqrt(const BigInt& n) {
  if (n.sign() < 0) return std::nullopt;
  BigInt r;
  mpz_sqrt(r.get(), n.get());
  BigInt sq;
  mpz_mul(sq.get(), r.get(), r.get());
  if (sq != n) return std::nullopt;
  return r;
}

// ---- echelon forms ---------------------------------------------------------------------
namespace {

// The pivot of row k is its first non-zero entry; rows past the rank are zero.
RrefResult rational_rref(FlintMatrix& a, std::size_t n, std::size_t cols, ExprPool& pool) {
  RrefResult out{{}, std::vector<bool>(n, false), {}};
  if (n == 0 || cols == 0) {
    out.rref = Matrix(n, cols, IdList(n * cols, pool.integer(0)));
    return out;
  }
  FlintMatrix b(n, cols);
  const auto rank = static_cast<std::size_t>(fmpq_mat_rref(b.get(), a.get()));
  for (std::size_t k = 0, c = 0; k < rank; ++k) {
    while (b.is_zero_at(k, c)) ++c;
    out.pivots.push_back(c);
    out.pivot_rows[k] = true;
  }
  out.rref = b.to_matrix(pool);
  return out;
}

LinalgResult<RrefResult> symbolic_rref(const Matrix& m, ExprPool& pool) {
  std::vector<IdList> a = m.to_rows();
  const std::size_t n = m.rows;
  RrefResult out{{}, std::vector<bool>(n, false), {}};
  std::size_t k = 0;
  for (std::size_t c = 0; c < m.cols && k < n; ++c) {
    auto pivot = find_pivot(a, k, n, c, pool);
    if (!pivot) return std::unexpected(pivot.error());
    if (!*pivot) continue;
    std::swap(a[(*pivot)->row], a[k]);
    const ExprId r = reciprocal((*pivot)->value, pool);
    for (ExprId& x : a[k]) x = S(pool.mul({r, x}), pool);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const ExprId d = S(a[i][c], pool);
      if (zero_test::is_zero(pool, d) == ZeroDecision::Zero) continue;
      for (std::size_t j = 0; j < m.cols; ++j) a[i][j] = minus_product(a[i][j], d, a[k][j], pool);
    }
    out.pivots.push_back(c);
    out.pivot_rows[k] = true;
    ++k;
  }
  out.rref = rows_to_matrix(a, m.cols);
  return out;
}

}  // namespace

LinalgResult<RrefResult> rref(const Matrix& m, ExprPool& pool) {
  FlintMatrix a(m.rows, m.cols);
  if (a.assign(m, pool)) return rational_rref(a, m.rows, m.cols, pool);
  return symbolic_rref(m, pool);
}

LinalgResult<std::size_t> rank(const Matrix& m, ExprPool& pool) {
  auto r = rref(m, pool);
  if (!r) return std::unexpected(r.error());
  return r->pivots.size();
}

std::optional<Matrix> rref_row_vector(const Matrix& reduced, std::size_t i, bool is_pivot_row) {
  if (!is_pivot_row) return std::nullopt;
  return Matrix(1, reduced.cols, reduced.row_entries(i, 0, reduced.cols));
}

LinalgResult<std::vector<Matrix>> row_space(const Matrix& m, ExprPool& pool) {
  auto r = rref(m, pool);
  if (!r) return std::unexpected(r.error());
  std::vector<Matrix> out;
  for (std::size_t i = 0; i < m.rows; ++i)
    if (auto v = rref_row_vector(r->rref, i, r->pivot_rows[i])) out.push_back(std::move(*v));
  return out;
}

LinalgResult<std::vector<Matrix>> column_space(const Matrix& m, ExprPool& pool) {
  auto r = rref(m, pool);
  if (!r) return std::unexpected(r.error());
  std::vector<Matrix> out;
  for (std::size_t j : r->pivots) out.emplace_back(m.rows, 1, m.column_entries(j, 0, m.rows));
  return out;
}

}  // namespace linear_algebra
}  // namespace vantorel
