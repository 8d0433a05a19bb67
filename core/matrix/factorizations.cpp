// LU with row permutation, QR by modified Gram–Schmidt and Cholesky.
#include "core/budget/budget.hpp"
#include "core/budget/memory.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/linear_algebra_internal.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::linear_algebra {
namespace {

// ---- LU ------------------------------------------------------------------------------

LinalgResult<LuResult> symbolic_lu(const Matrix& mat, ExprPool& pool) {
  const std::size_t n = mat.rows, m = mat.cols;
  std::vector<IdList> a = mat.to_rows();
  std::vector<IdList> l = Matrix::identity(n, pool).to_rows();
  std::vector<IdList> u(n, IdList(m, pool.integer(0)));
  std::vector<std::size_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = i;
  for (std::size_t k = 0; k < std::min(n, m); ++k) {
    auto pivot = find_pivot(a, k, n, k, pool);
    if (!pivot) return std::unexpected(pivot.error());
    if (!*pivot) {
      for (std::size_t j = k; j < m; ++j) u[k][j] = a[k][j];
      continue;
    }
    const std::size_t o = (*pivot)->row;
    if (o != k) {
      std::swap(a[o], a[k]);
      std::swap(perm[o], perm[k]);
      for (std::size_t j = 0; j < k; ++j) std::swap(l[o][j], l[k][j]);
    }
    const ExprId r = reciprocal(a[k][k], pool);
    for (std::size_t j = k; j < m; ++j) u[k][j] = a[k][j];
    for (std::size_t i = k + 1; i < n; ++i) {
      const ExprId f = S(pool.mul({a[i][k], r}), pool);
      l[i][k] = f;
      for (std::size_t j = k; j < m; ++j) a[i][j] = minus_product(a[i][j], f, a[k][j], pool);
    }
  }
  return LuResult{rows_to_matrix(l, n), rows_to_matrix(u, m), std::move(perm)};
}

// ---- QR ------------------------------------------------------------------------------

Matrix scaled(ExprId c, const Matrix& v, ExprPool& pool) {
  return Matrix(v.rows, 1, matrix::scale_each(v.entries, c, pool));
}

// v − c·q, unsimplified.
Matrix minus_scaled(const Matrix& v, ExprId c, const Matrix& q, ExprPool& pool) {
  return *v.sub(scaled(c, q, pool), pool);  // equal shapes: cannot fail
}

// Rational entries: Gram–Schmidt on the unnormalised orthogonal vectors u_k
// in exact rationals, with N_k = |u_k|². Q's column k is u_k·√N_k / N_k and
// R[k][j] = (u_k·a_j)·√N_k / N_k, so every entry is a rational times one
// canonical radical instead of the nested sums symbolic elimination builds
// (whose size grows with every column and which the zero test cannot always
// read). In exact arithmetic the values are those of the symbolic route.
// √q for a positive rational q = n/d as (a/d)·√s with n·d = a²·s, where s
// has no square factor of a prime below 1000 and is not itself a square:
// one radical of an integer per norm, so products and quotients of entries
// stay small (a complete square-free part would need a factorisation).
ExprId rational_radical(const BigRat& q, ExprPool& pool) {
  BigInt s, a(1);
  mpz_mul(s.get(), mpq_numref(q.get()), mpq_denref(q.get()));
  for (unsigned long p = 2; p < 1000; p += p == 2 ? 1 : 2) {
    const unsigned long p2 = p * p;
    while (mpz_divisible_ui_p(s.get(), p2)) {
      mpz_divexact_ui(s.get(), s.get(), p2);
      mpz_mul_ui(a.get(), a.get(), p);
    }
  }
  if (mpz_perfect_square_p(s.get())) {
    mpz_sqrt(s.get(), s.get());
    mpz_mul(a.get(), a.get(), s.get());
    mpz_set_ui(s.get(), 1);
  }
  const ExprId coeff = pool.from_big_rational(BigRat(std::move(a), q.den()));
  if (mpz_cmp_ui(s.get(), 1) == 0) return coeff;
  return S(pool.mul({coeff, pool.func(fn::sqrt, {pool.from_big_rational(BigRat(std::move(s), BigInt(1)))})}), pool);
}

BigRat dot(const std::vector<BigRat>& u, const std::vector<BigRat>& v) {
  BigRat acc, t;
  for (std::size_t i = 0; i < u.size(); ++i) {
    mpq_mul(t.get(), u[i].get(), v[i].get());
    mpq_add(acc.get(), acc.get(), t.get());
  }
  return acc;
}

// v − (u·v / N)·u in place.
void remove_component(std::vector<BigRat>& v, const std::vector<BigRat>& u, const BigRat& norm2) {
  BigRat c = dot(u, v), t;
  mpq_div(c.get(), c.get(), norm2.get());
  for (std::size_t i = 0; i < v.size(); ++i) {
    mpq_mul(t.get(), c.get(), u[i].get());
    mpq_sub(v[i].get(), v[i].get(), t.get());
  }
}

// Q (n × r) and R (r × cols) from the r orthonormal columns and R's rows.
std::pair<Matrix, Matrix> rank_factors(const std::vector<Matrix>& q, const std::vector<IdList>& r, std::size_t n,
                                       std::size_t cols) {
  IdList entries;
  for (const IdList& row : r) entries.insert(entries.end(), row.begin(), row.end());
  Matrix qm = q.empty() ? Matrix(n, 0, {}) : *Matrix::from_columns(q);
  return {std::move(qm), Matrix(r.size(), cols, std::move(entries))};
}

// The entries' rationals grow with every column (a 20×20 of 50-digit
// fractions took 13 s): a stop is parked for the boundary to raise.
LinalgResult<std::pair<Matrix, Matrix>> rational_qr(const RationalRows& a, std::size_t n, std::size_t cols,
                                                    ExprPool& pool) {
  struct Column {
    std::vector<BigRat> u;
    BigRat norm2;
    ExprId root;  // √norm2
  };
  std::vector<Column> finished;
  std::vector<IdList> r;
  auto times_root = [&](const BigRat& x, const Column& c) {
    BigRat q = x;
    mpq_div(q.get(), q.get(), c.norm2.get());
    return S(pool.mul({pool.from_big_rational(q), c.root}), pool);
  };
  for (std::size_t j = 0; j < cols; ++j) {
    std::vector<BigRat> aj(n);
    for (std::size_t i = 0; i < n; ++i) aj[i] = a[i][j];
    for (std::size_t k = 0; k < finished.size(); ++k) {
      if (budget::parked_stop()) return std::unexpected(LinearAlgebraError::UnsupportedField{});
      r[k][j] = times_root(dot(finished[k].u, aj), finished[k]);
    }
    for (const Column& c : finished) {
      if (budget::parked_stop()) return std::unexpected(LinearAlgebraError::UnsupportedField{});
      remove_component(aj, c.u, c.norm2);
    }
    BigRat n2 = dot(aj, aj);
    if (n2.sign() == 0) continue;  // a dependent column adds nothing to Q
    const ExprId root = rational_radical(n2, pool);
    r.emplace_back(cols, pool.integer(0));
    r.back()[j] = root;
    finished.push_back(Column{std::move(aj), std::move(n2), root});
  }
  std::vector<Matrix> q;
  for (const Column& c : finished) {
    if (budget::parked_stop()) return std::unexpected(LinearAlgebraError::UnsupportedField{});
    IdList entries;
    for (std::size_t i = 0; i < n; ++i) entries.push_back(times_root(c.u[i], c));
    q.emplace_back(n, 1, std::move(entries));
  }
  return rank_factors(q, r, n, cols);
}

// ---- Cholesky ------------------------------------------------------------------------

// Symmetry proven entry by entry; an undecided difference counts as asymmetric.
bool is_symmetric(const Matrix& m, ExprPool& pool) {
  if (auto grid = rational_grid(m, pool)) {
    for (std::size_t i = 0; i < m.rows; ++i)
      for (std::size_t j = i + 1; j < m.cols; ++j)
        if ((*grid)[i][j] != (*grid)[j][i]) return false;
    return true;
  }
  const ExprId minus_one = pool.integer(-1);
  for (std::size_t i = 0; i < m.rows; ++i) {
    for (std::size_t j = i + 1; j < m.cols; ++j) {
      const ExprId d = rules::simplify_expanded(pool.add({m.at(i, j), pool.mul({minus_one, m.at(j, i)})}), pool).value;
      if (zero_test::is_zero(pool, d) != ZeroDecision::Zero) return false;
    }
  }
  return true;
}

// The square root of a positive rational: exact when numerator and
// denominator are squares, else simplify(sqrt(q)).
ExprId rational_sqrt(const BigRat& q, ExprPool& pool) {
  auto num = exact_isqrt(q.num());
  auto den = exact_isqrt(q.den());
  if (num && den) return pool.from_big_rational(BigRat(std::move(*num), std::move(*den)));
  return S(pool.func(fn::sqrt, {pool.from_big_rational(q)}), pool);
}

LinalgResult<Matrix> rational_cholesky(const RationalRows& a, ExprPool& pool) {
  const std::size_t n = a.size();
  RationalRows l(n, std::vector<BigRat>(n));
  std::vector<BigRat> d(n);
  BigRat t, scratch;
  for (std::size_t j = 0; j < n; ++j) {
    l[j][j] = BigRat(BigInt(1), BigInt(1));
    d[j] = a[j][j];
    for (std::size_t k = 0; k < j; ++k) {
      mpq_mul(t.get(), l[j][k].get(), l[j][k].get());
      submul(d[j].get(), t.get(), d[k].get(), scratch);
    }
    if (d[j].sign() <= 0) return std::unexpected(LinearAlgebraError::NotPositiveDefinite{});
    for (std::size_t i = j + 1; i < n; ++i) {
      BigRat v = a[i][j];
      for (std::size_t k = 0; k < j; ++k) {
        mpq_mul(t.get(), l[i][k].get(), l[j][k].get());
        submul(v.get(), t.get(), d[k].get(), scratch);
      }
      mpq_div(l[i][j].get(), v.get(), d[j].get());
    }
  }
  Matrix out = Matrix::filled(n, n, pool.integer(0));
  for (std::size_t j = 0; j < n; ++j) {
    const ExprId s = rational_sqrt(d[j], pool);
    for (std::size_t i = j; i < n; ++i) out.at(i, j) = S(pool.mul({pool.from_big_rational(l[i][j]), s}), pool);
  }
  return out;
}

// The row recurrence. Each diagonal entry is zero-tested as it is formed: a
// later entry divides by it, and a zero one would make the "factor" a
// division by zero (or, last, a semi-definite matrix the rational path
// refuses too).
LinalgResult<Matrix> symbolic_cholesky(const Matrix& m, ExprPool& pool) {
  const std::size_t n = m.rows;
  const ExprId minus_one = pool.integer(-1);
  Matrix l = Matrix::filled(n, n, pool.integer(0));
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i <= j; ++i) {
      ExprId s = pool.integer(0);
      for (std::size_t k = 0; k < i; ++k) s = S(pool.add({s, pool.mul({l.at(j, k), l.at(i, k)})}), pool);
      const ExprId rest = S(pool.add({m.at(j, i), pool.mul({minus_one, s})}), pool);
      if (i != j) {
        l.at(j, i) = S(pool.mul({rest, pool.pow(l.at(i, i), minus_one)}), pool);
        continue;
      }
      const ExprId diag = S(pool.func(fn::sqrt, {rest}), pool);
      switch (zero_test::is_zero(pool, diag)) {
        case ZeroDecision::Zero: return std::unexpected(LinearAlgebraError::NotPositiveDefinite{});
        case ZeroDecision::Unknown:
          zero_test::record_refusal(pool, diag, false);
          return std::unexpected(LinearAlgebraError::UnsupportedField{});
        case ZeroDecision::NonZero: break;
      }
      l.at(j, j) = diag;
    }
  }
  return l;
}

}  // namespace

LinalgResult<LuResult> lu(const Matrix& m, ExprPool& pool) {
  if (auto exact = fraction_free_lu(m, pool)) {
    if (!*exact) return std::unexpected(exact->error());
    return (**exact)->factors(pool);
  }
  return symbolic_lu(m, pool);
}

LinalgResult<std::pair<Matrix, Matrix>> qr(const Matrix& m, ExprPool& pool) {
  const std::size_t n = m.rows, cols = m.cols;
  if (n > 0 && cols > 0)
    if (auto grid = rational_grid(m, pool)) return rational_qr(*grid, n, cols, pool);
  std::vector<Matrix> finished;
  std::vector<IdList> r;
  for (std::size_t j = 0; j < cols; ++j) {
    Matrix v(n, 1, m.column_entries(j, 0, n));
    for (std::size_t k = 0; k < finished.size(); ++k) {
      // Each projection simplifies products of the earlier columns, whose
      // square roots grow with every step: a stop is parked for the
      // boundary to raise in place of this error.
      if (budget::parked_stop()) return std::unexpected(LinearAlgebraError::UnsupportedField{});
      const ExprId d = matrix::column_dot(finished[k], v, pool);
      r[k][j] = d;
      v = minus_scaled(v, d, finished[k], pool);
    }
    if (budget::parked_stop()) return std::unexpected(LinearAlgebraError::UnsupportedField{});
    const ExprId s = matrix::column_norm(v, pool);
    if (budget::parked_stop()) return std::unexpected(LinearAlgebraError::UnsupportedField{});
    switch (zero_test::is_zero(pool, s)) {
      case ZeroDecision::Unknown:
        zero_test::record_refusal(pool, s, false);
        return std::unexpected(LinearAlgebraError::UnsupportedField{});
      case ZeroDecision::NonZero:
        r.emplace_back(cols, pool.integer(0));
        r.back()[j] = s;
        finished.push_back(scaled(reciprocal(s, pool), v, pool));
        break;
      case ZeroDecision::Zero: break;  // a dependent column adds nothing to Q
    }
  }
  return rank_factors(finished, r, n, cols);
}

LinalgResult<Matrix> cholesky(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(LinearAlgebraError::SquareRequired{});
  if (!is_symmetric(m, pool)) return std::unexpected(LinearAlgebraError::NotPositiveDefinite{});
  if (auto grid = rational_grid(m, pool)) return rational_cholesky(*grid, pool);
  return symbolic_cholesky(m, pool);
}

}  // namespace vantorel::linear_algebra
