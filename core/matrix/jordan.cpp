// The Jordan form from nullities of the powers of M − λI and Jordan chains.
#include "core/matrix/jordan.hpp"

#include <algorithm>

#include "core/ball/arb_ball.hpp"
#include "core/budget/budget.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/eigen_field.hpp"
#include "core/matrix/eigen_internal.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel {

namespace normal_form {

namespace {

// Independence shown in ball arithmetic: elimination with each pivot a ball
// that excludes 0 proves a non-zero maximal minor, so the columns are
// independent. False when an entry has no real ball or no pivot is proven
// (the exact test decides then). Entries with radicals make the exact
// elimination expensive, and chains of distinct directions pass here at once.
bool independent_in_balls(const std::vector<Matrix>& columns, ExprPool& pool) {
  constexpr std::uint32_t kPrec = 256;
  const std::size_t n = columns.front().rows, k = columns.size();
  if (k > n) return false;
  BallEnv env(kPrec);
  std::vector<std::vector<ArbBall>> a(n);
  for (const Matrix& c : columns) {
    if (c.cols != 1 || c.rows != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      auto b = env.eval(c.entries[i], pool);
      if (!b || b->is_whole_line()) return false;
      a[i].push_back(std::move(*b));
    }
  }
  for (std::size_t c = 0; c < k; ++c) {
    std::optional<std::size_t> best;
    for (std::size_t i = c; i < n; ++i) {
      if (a[i][c].contains_zero()) continue;
      if (!best || mpfr_greater_p(a[i][c].mag_lower().get(), a[*best][c].mag_lower().get())) best = i;
    }
    if (!best) return false;
    std::swap(a[c], a[*best]);
    for (std::size_t i = c + 1; i < n; ++i) {
      auto f = ArbBall::div(a[i][c], a[c][c]);
      if (!f) return false;
      for (std::size_t j = c; j < k; ++j) a[i][j] = ArbBall::sub(a[i][j], ArbBall::mul(*f, a[c][j]));
    }
  }
  return true;
}

}  // namespace

bool columns_independent(const std::vector<Matrix>& old_columns, const std::vector<Matrix>& new_columns,
                         ExprPool& pool) {
  std::vector<Matrix> all = old_columns;
  all.insert(all.end(), new_columns.begin(), new_columns.end());
  if (all.empty()) return true;
  if (independent_in_balls(all, pool)) return true;
  auto m = Matrix::from_columns(all);
  if (!m) return false;
  auto r = linear_algebra::rref(*m, pool);
  if (!r) {
    zero_test::clear_refusal();
    return false;
  }
  return r->pivots.size() == all.size();
}

}  // namespace normal_form

namespace linear_algebra {

using LE = LinearAlgebraError;

LinearAlgebraError from_eigen_error(const EigenError& e) {
  struct Map {
    LinearAlgebraError operator()(const EigenError::NotSquare&) const { return LE::SquareRequired{}; }
    LinearAlgebraError operator()(const EigenError::CharacteristicPolynomial& x) const {
      return LE::CharacteristicPolynomial{x.inner};
    }
    LinearAlgebraError operator()(const EigenError::Factorization& x) const { return LE::FactorizationFailed{x.inner}; }
    LinearAlgebraError operator()(const EigenError::NoClosedForm& x) const {
      return LE::IrreducibleFactor{static_cast<unsigned>(x.degree), x.symbolic};
    }
    LinearAlgebraError operator()(const EigenError::NotDiagonalizable&) const { return LE::NullspaceFailed{}; }
    LinearAlgebraError operator()(const EigenError::EigenvectorsUnavailable&) const { return LE::NullspaceFailed{}; }
    LinearAlgebraError operator()(const EigenError::SingularEigenvectorMatrix&) const { return LE::NullspaceFailed{}; }
  };
  return std::visit(Map{}, e.variant());
}

namespace {


// ker Q; a refusal is recorded in the zero-test slot and answered with
// UnsupportedField.
LinalgResult<std::vector<Matrix>> kernel(const Matrix& q, ExprPool& pool,
                                         eigen::NullspaceMode mode = eigen::NullspaceMode::Eigenvector) {
  auto b = eigen::nullspace(q, pool, mode);
  if (!b) {
    zero_test::record_refusal(pool, b.error(), false);
    return std::unexpected(LE::UnsupportedField{});
  }
  return std::move(*b);
}

LinalgResult<Matrix> power(const Matrix& n, std::size_t s, ExprPool& pool) {
  Matrix q = Matrix::identity(n.rows, pool);
  for (std::size_t k = 0; k < s; ++k) {
    if (budget::parked_stop()) return std::unexpected(LE::NullspaceFailed{});
    auto next = q.mul(n, pool);
    if (!next) return std::unexpected(LE::NullspaceFailed{});
    // Each power simplified before the next product: unsimplified products
    // of products nest k deep, and the kernel's rational reading of them
    // grows as n^k (the zero and nilpotent matrices took minutes at 7×7).
    q = next->simplify(pool);
  }
  return q;
}

Matrix jordan_block(ExprId lambda, std::size_t s, ExprPool& pool) {
  Matrix b = Matrix::filled(s, s, pool.integer(0));
  for (std::size_t i = 0; i < s; ++i) {
    b.at(i, i) = lambda;
    if (i + 1 < s) b.at(i, i + 1) = pool.integer(1);
  }
  return b;
}

// Block sizes for one eigenvalue from the nullities of N, N², …, N^a.
LinalgResult<std::vector<std::size_t>> block_sizes(const Matrix& n, std::uint64_t a, ExprPool& pool) {
  std::vector<std::size_t> d{0};
  Matrix q = Matrix::identity(n.rows, pool);
  for (std::uint64_t k = 1; k <= a; ++k) {
    if (budget::parked_stop()) return std::unexpected(LE::NullspaceFailed{});
    auto next = q.mul(n, pool);
    if (!next) return std::unexpected(LE::NullspaceFailed{});
    q = next->simplify(pool);  // as in power()
    auto basis = kernel(q, pool);
    if (!basis) return std::unexpected(basis.error());
    d.push_back(basis->size());
  }
  std::vector<long> r(a + 2, 0);
  for (std::uint64_t k = 1; k <= a; ++k) r[k] = static_cast<long>(d[k]) - static_cast<long>(d[k - 1]);
  std::vector<std::size_t> sizes;
  for (std::uint64_t k = 1; k <= a; ++k)
    for (long c = 0; c < r[k] - r[k + 1]; ++c) sizes.push_back(k);
  std::stable_sort(sizes.begin(), sizes.end(), std::greater<>());
  return sizes;
}

}  // namespace

namespace {
bool products_agree(const Matrix& m, const Matrix& p, const Matrix& j, ExprPool& pool) {
  auto mp = m.mul(p, pool);
  auto pj = p.mul(j, pool);
  if (!mp || !pj) return false;
  for (std::size_t k = 0; k < mp->entries.size(); ++k)
    if (!eigen::proven_equal(eigen::S(mp->entries[k], pool), eigen::S(pj->entries[k], pool), pool)) return false;
  return true;
}

bool determinant_proven_nonzero(const Matrix& p, ExprPool& pool) {
  auto det = p.det(pool);
  const bool ok = det && zero_test::is_zero(pool, *det) == ZeroDecision::NonZero;
  if (!det) zero_test::clear_refusal();
  return ok;
}

}  // namespace

bool similarity_proven(const Matrix& m, const Matrix& p, const Matrix& j, ExprPool& pool) {
  return products_agree(m, p, j, pool) && determinant_proven_nonzero(p, pool);
}

LinalgResult<std::vector<Matrix>> nullspace(const Matrix& m, ExprPool& pool) {
  return kernel(m, pool, eigen::NullspaceMode::Plain);
}

LinalgResult<std::pair<Matrix, Matrix>> jordan_form(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(LE::SquareRequired{});
  auto list = matrix::eigenvals(m, pool);
  if (!list) return std::unexpected(from_eigen_error(list.error()));
  std::vector<Matrix> columns, blocks;
  // The columns whose independence is still to be shown: chains of cubic
  // eigenvalues are built and checked independent in their number field, and
  // generalised eigenvectors of distinct eigenvalues are independent anyway.
  std::vector<Matrix> checked;
  bool fallback_used = false;
  std::optional<eigen::FieldSpectrum> spectrum = eigen::field_spectrum(m, pool);
  if (spectrum && !spectrum->has_degree(3)) spectrum.reset();
  for (const auto& [lambda, a] : *list) {
    if (const eigen::FieldFactor* f = spectrum ? spectrum->factor_of(lambda) : nullptr;
        f && f->field.degree() == 3)
      if (auto chains = eigen::field_jordan_chains(*spectrum, *f)) {
        for (const eigen::JordanChain& chain : *chains) {
          for (const auto& v : chain) {
            IdList entries;
            for (const NfElem& x : v) entries.push_back(eigen::substitute_root(x, lambda, pool));
            columns.push_back(eigen::column(std::move(entries)));
          }
          blocks.push_back(jordan_block(lambda, chain.size(), pool));
        }
        continue;
      }
    const Matrix n = m.sub_scalar_identity(lambda, pool);
    auto sizes = block_sizes(n, a, pool);
    if (!sizes) return std::unexpected(sizes.error());
    for (std::size_t s : *sizes) {
      auto q = power(n, s, pool);
      if (!q) return std::unexpected(q.error());
      auto basis = kernel(*q, pool);
      if (!basis) return std::unexpected(basis.error());
      if (basis->empty()) return std::unexpected(LE::NullspaceFailed{});
      std::optional<std::vector<Matrix>> accepted, aside;
      for (std::size_t t = basis->size(); t-- > 0;) {
        if (budget::parked_stop()) return std::unexpected(LE::NullspaceFailed{});
        std::vector<Matrix> chain{(*basis)[t]};
        bool ok = true;
        for (std::size_t k = 1; k < s && ok; ++k) {
          auto next = n.mul(chain.back(), pool);
          if (!next) ok = false;
          else chain.push_back(next->simplify(pool));  // nested products grow as in power()
        }
        if (!ok) continue;
        std::reverse(chain.begin(), chain.end());
        const bool eligible = std::any_of(chain.front().entries.begin(), chain.front().entries.end(), [&](ExprId e) {
          return zero_test::is_zero(pool, eigen::S(e, pool)) != ZeroDecision::Zero;
        });
        if (!eligible) continue;
        if (!aside) aside = chain;
        if (normal_form::columns_independent(checked, chain, pool)) {
          accepted = std::move(chain);
          break;
        }
      }
      if (!accepted) {
        fallback_used = true;
        accepted = aside ? std::move(*aside) : std::vector<Matrix>{basis->back()};
      }
      for (Matrix& v : *accepted) {
        columns.push_back(v.simplify(pool));
        checked.push_back(columns.back());
      }
      blocks.push_back(jordan_block(lambda, s, pool));
    }
  }
  if (columns.size() != m.rows || columns.empty()) return std::unexpected(LE::NullspaceFailed{});
  auto p = Matrix::from_columns(columns);
  if (!p) return std::unexpected(LE::NullspaceFailed{});
  // The chain lengths were read from nullities, so a fallback chain can
  // leave P singular or J mis-sized; such a P is never returned unproven.
  Matrix j = Matrix::block_diagonal(blocks, pool);
  if (j.rows != m.rows) return std::unexpected(LE::SimilarityTransformFailed{});
  bool must_prove = fallback_used;
  if (!checked.empty() && !normal_form::independent_in_balls(checked, pool)) {
    auto reduced = rref(*Matrix::from_columns(checked), pool);
    if (!reduced) {
      zero_test::clear_refusal();
      must_prove = true;
    } else if (reduced->pivots.size() < checked.size()) {
      return std::unexpected(LE::SimilarityTransformFailed{});
    }
  }
  // M·P = P·J alone holds for a singular P too (a fallback chain may repeat a
  // direction), so without a rank the determinant must be proven non-zero.
  if (must_prove && !similarity_proven(m, *p, j, pool))
    return std::unexpected(LE::SimilarityTransformFailed{});
  return std::pair{std::move(*p), std::move(j)};
}

}  // namespace linear_algebra
}  // namespace vantorel
