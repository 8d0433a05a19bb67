// Matrix shapes and arithmetic, determinant routes, the zero test and the
// pivot search. The numeric oracles (SymPy) are in tests/python/test_matrix.py.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel {
namespace {

class MatrixTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x"), y = pool.symbol("y");
  ExprId n(int v) { return pool.integer(v); }
  ExprId q(int a, int b) { return pool.rational(a, b); }
  Matrix rows(std::vector<IdList> r) { return *Matrix::from_rows(std::move(r)); }
  std::string text(ExprId e) { return to_text(pool, e); }
};

TEST_F(MatrixTest, ShapesAndMessages) {
  auto ragged = Matrix::from_rows({{x, y}, {x, y, x}});
  ASSERT_FALSE(ragged);
  EXPECT_EQ(ragged.error().message(), "dimension mismatch: expected 2 columns, got 3");
  EXPECT_EQ(ragged.error().debug(), "DimensionMismatch { msg: \"expected 2 columns, got 3\" }");
  EXPECT_EQ(rows({}).fmt_display(pool), "[]");
  Matrix two_empty = rows({{}, {}});
  EXPECT_EQ(two_empty.rows, 2u);
  EXPECT_EQ(two_empty.fmt_display(pool), "[[], []]");

  Matrix a = Matrix::filled(2, 3, x), b = Matrix::filled(3, 2, y);
  EXPECT_EQ(a.add(b, pool).error().message(), "dimension mismatch: 2×3 vs 3×2");
  EXPECT_EQ(a.mul(a, pool).error().message(), "dimension mismatch: cannot multiply 2×3 by 2×3");
  Matrix p = *Matrix::filled(2, 0, x).mul(Matrix::filled(0, 3, y), pool);
  EXPECT_EQ(p, Matrix::filled(2, 3, n(0)));

  // Products are not simplified: a single term stays, sums keep their zeros.
  EXPECT_EQ(Matrix::filled(1, 1, x).mul(Matrix::filled(1, 1, y), pool)->at(0, 0), pool.mul({x, y}));
  Matrix prod = *Matrix::identity(2, pool).mul(rows({{x}, {y}}), pool);
  EXPECT_EQ(prod.at(0, 0), pool.add({pool.mul({n(1), x}), pool.mul({n(0), y})}));
  Matrix diff = *rows({{x}}).sub(rows({{x}}), pool);
  EXPECT_EQ(diff.at(0, 0), pool.add({x, pool.mul({n(-1), x})}));
  EXPECT_EQ(diff.simplify(pool).at(0, 0), n(0));
  EXPECT_EQ(rows({{x, n(1)}, {n(2), y}}).fmt_display(pool), "[[x, 1], [2, y]]");
}

TEST_F(MatrixTest, OutOfShapeAccessPanics) {
  Matrix m = Matrix::filled(2, 2, x);
  EXPECT_THROW((void)m.at(2, 0), Panic);
  EXPECT_THROW((void)m.row_entries(0, 1, 3), Panic);
  // A row of b that does not exist.
  EXPECT_THROW((void)matrix::column_dot(Matrix::filled(3, 1, x), Matrix::filled(2, 1, y), pool), Panic);
}

TEST_F(MatrixTest, DeterminantRoutes) {
  EXPECT_EQ(*Matrix().det(pool), n(1));
  const ExprId unsimplified = pool.add({x, n(0)});
  EXPECT_EQ(*rows({{unsimplified}}).det(pool), unsimplified);
  EXPECT_EQ(*rows({{n(0), n(1), n(2)}, {n(3), n(4), n(5)}, {n(6), n(7), n(9)}}).det(pool), n(-3));
  EXPECT_EQ(*rows({{n(0), x, n(2)}, {n(0), n(4), y}, {n(0), n(7), n(9)}}).det(pool), n(0));
  EXPECT_EQ(*rows({{n(0), n(1), n(2)}, {n(0), n(4), n(5)}, {n(0), n(7), n(9)}}).det(pool), n(0));
  const ExprId half = *rows({{q(1, 2), n(0), n(0)}, {n(0), n(1), n(0)}, {n(0), n(0), n(1)}}).det(pool);
  EXPECT_TRUE(pool.node(half).is<node::Rational>());
  EXPECT_EQ(text(half), "1/2");
  // A Float is not a rational constant: the Laplace route, simplified.
  const ExprId f = pool.float_(2.0, 53);
  const ExprId d = *rows({{f, n(0), n(0)}, {n(0), n(1), n(0)}, {n(0), n(0), n(1)}}).det(pool);
  EXPECT_TRUE(pool.node(d).is<node::Float>());
  EXPECT_EQ(Matrix::filled(0, 3, x).det(pool).error().kind(), MatrixError::Kind::NotSquare);
}

TEST_F(MatrixTest, ZeroTestDecisions) {
  const ExprId oo = pool.symbol("oo"), i = pool.imaginary_unit();
  EXPECT_EQ(zero_test::is_zero(pool, pool.mul({x, y})), ZeroDecision::NonZero);
  EXPECT_EQ(zero_test::is_zero(pool, pool.add({x, n(-1)})), ZeroDecision::NonZero);
  EXPECT_EQ(zero_test::is_zero(pool, pool.func("exp", {pool.mul({i, x})})), ZeroDecision::NonZero);
  EXPECT_EQ(zero_test::is_zero(pool, pool.func("exp", {pool.add({x, oo})})), ZeroDecision::Unknown);
  EXPECT_EQ(zero_test::is_zero(pool, pool.mul({i, x})), ZeroDecision::Unknown);
  // The pool's own infinity is no number: exp(−∞) and 1/∞ are 0 though exp
  // never vanishes and 1/s is non-zero at every sample, and ∞ − ∞ has no
  // value though it cancels to 0 as a polynomial.
  const ExprId inf = pool.pos_infinity(), minus_inf = pool.mul({n(-1), inf});
  for (ExprId e : {pool.func("exp", {minus_inf}), pool.pow(inf, n(-1)), pool.add({inf, minus_inf}),
                   pool.mul({x, pool.func("exp", {minus_inf})})})
    EXPECT_EQ(zero_test::is_zero(pool, e), ZeroDecision::Unknown) << to_text(pool, e);

  // A product that vanishes at the three sample points of the first symbol:
  // sampling cannot tell it from zero, and nothing else proves it non-zero.
  const ExprId at_samples = pool.mul({pool.add({x, q(-1553, 1021)}), pool.add({x, q(-7571, 1028)}),
                                      pool.add({x, q(-5293, 1035)})});
  EXPECT_EQ(zero_test::decide(pool, at_samples, 8), ZeroDecision::Unknown);
  const ExprId k = pool.symbol("k", Domain::Integer);
  const ExprId at_int_samples =
      pool.mul({pool.add({k, n(-827)}), pool.add({k, n(-983)}), pool.add({k, n(-659)})});
  EXPECT_EQ(zero_test::decide(pool, at_int_samples, 8), ZeroDecision::Unknown);
  EXPECT_EQ(zero_test::decide(pool, pool.add({k, n(-828)}), 8), ZeroDecision::NonZero);

  // 144 symbols are sampled, 145 are not.
  IdList syms;
  for (int s = 0; s < 145; ++s) syms.push_back(pool.symbol("s" + std::to_string(s)));
  EXPECT_EQ(zero_test::decide(pool, pool.add(IdList(syms.begin(), syms.begin() + 144)), 8), ZeroDecision::NonZero);
  EXPECT_EQ(zero_test::decide(pool, pool.add(syms), 8), ZeroDecision::Unknown);
}

// t/(t+1) + 1/(t+1) − 1 for t the sum of k symbols: only cancellation proves
// it zero, and cancellation takes at most 12 symbols.
TEST_F(MatrixTest, CancellationStage) {
  auto identity_of = [&](int k) {
    IdList syms;
    for (int s = 0; s < k; ++s) syms.push_back(pool.symbol("c" + std::to_string(s)));
    const ExprId t = pool.add(syms);
    const ExprId inv = pool.pow(pool.add({t, n(1)}), n(-1));
    return pool.add({pool.mul({t, inv}), inv, n(-1)});
  };
  EXPECT_EQ(zero_test::decide(pool, identity_of(12), 0), ZeroDecision::Zero);
  EXPECT_EQ(zero_test::decide(pool, identity_of(13), 0), ZeroDecision::Unknown);
}

TEST_F(MatrixTest, MergeSqrtPowers) {
  const ExprId two = n(2);
  const ExprId s2 = pool.func("sqrt", {two});
  const ExprId r2 = pool.intern(node::Rational{BigRat(BigInt(2), BigInt(1))});
  EXPECT_EQ(zero_test::merge_sqrt_powers(pool, pool.pow(s2, n(2)), 0), pool.pow(r2, n(1)));
  EXPECT_EQ(zero_test::merge_sqrt_powers(pool, pool.pow(s2, n(3)), 0), pool.pow(r2, q(3, 2)));
  for (ExprId keep : {pool.pow(pool.func("sqrt", {n(-2)}), n(2)), pool.pow(pool.func("sqrt", {x}), n(2))})
    EXPECT_EQ(zero_test::merge_sqrt_powers(pool, keep, 0), keep);
  const ExprId e = pool.add({pool.pow(s2, n(2)), n(-2)});
  EXPECT_EQ(zero_test::decide(pool, e, 0), ZeroDecision::Zero);

  // Shared subterms are rewritten once per depth: four levels of 300-term
  // sums over one shared sum have 10^11 paths down to the power at depth 8,
  // which a walk per path never finishes (the orthogonalised columns of a
  // symbolic 5×5 QR took minutes and gigabytes in it).
  auto nest = [&](ExprId inner) {
    ExprId level = inner;
    for (int d = 0; d < 4; ++d) {
      IdList terms;
      for (int k = 1; k <= 300; ++k) terms.push_back(pool.mul({n(k), y, level}));
      level = pool.add(std::move(terms));
    }
    return level;
  };
  EXPECT_EQ(zero_test::merge_sqrt_powers(pool, nest(pool.pow(s2, n(3))), 0), nest(pool.pow(r2, q(3, 2))));
}

TEST_F(MatrixTest, RefusalSlotIsTakenOnce) {
  zero_test::record_refusal(pool, x, true);
  auto r = zero_test::take_refusal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text,
            "cannot decide whether the determinant `x` is zero; refusing to report an inverse that assumes it is not");
  EXPECT_EQ(r->flag, errors::rows::kZeroTestDeterminant);
  EXPECT_FALSE(zero_test::take_refusal());
  zero_test::record_refusal(pool, y, false);
  EXPECT_TRUE(zero_test::take_refusal()->text.starts_with("cannot decide whether the entry `y` is zero"));
}

TEST_F(MatrixTest, PivotSearch) {
  const ExprId u = pool.mul({pool.imaginary_unit(), x});  // undecidable
  std::vector<IdList> col = {{pool.add({x, pool.mul({n(-1), x})})}, {u}, {n(5)}};
  auto p = linear_algebra::find_pivot(col, 0, 3, 0, pool);
  ASSERT_TRUE(p && *p);
  EXPECT_EQ((*p)->row, 2u);
  EXPECT_EQ(col[0][0], n(0));  // proven zero, overwritten
  std::vector<IdList> refused = {{n(0)}, {u}, {n(0)}};
  zero_test::clear_refusal();
  auto none = linear_algebra::find_pivot(refused, 0, 3, 0, pool);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is<LinearAlgebraError::UnsupportedField>());
  EXPECT_EQ(zero_test::take_refusal()->flag, errors::rows::kZeroTestEntry);

  auto ids = linear_algebra::rational_rows_to_ids({{BigRat(BigInt(4), BigInt(2)), BigRat(BigInt(6), BigInt(4))}}, pool);
  EXPECT_EQ(ids[0][0], n(2));
  EXPECT_EQ(ids[0][1], q(3, 2));
  EXPECT_EQ(matrix::column_dot(rows({{n(1)}, {n(2)}}), rows({{n(3)}, {n(4)}}), pool), n(11));
  EXPECT_EQ(matrix::column_norm(rows({{n(3)}, {n(4)}}), pool), n(5));
  EXPECT_EQ(*linear_algebra::exact_isqrt(BigInt(144)), BigInt(12));
  EXPECT_EQ(*linear_algebra::exact_isqrt(BigInt(0)), BigInt(0));
  EXPECT_FALSE(linear_algebra::exact_isqrt(BigInt(2)));
  EXPECT_FALSE(linear_algebra::exact_isqrt(BigInt(-4)));
}

TEST_F(MatrixTest, RationalLuPivots) {
  struct Case {
    Matrix m, l, u;
    std::vector<std::size_t> perm;
  };
  const Case cases[] = {
      {rows({{n(1), n(2)}, {n(3), n(4)}}), rows({{n(1), n(0)}, {q(1, 3), n(1)}}), rows({{n(3), n(4)}, {n(0), q(2, 3)}}), {1, 0}},
      {rows({{n(1), n(2)}, {n(-1), n(5)}}), rows({{n(1), n(0)}, {n(-1), n(1)}}), rows({{n(1), n(2)}, {n(0), n(7)}}), {0, 1}},
      {rows({{n(0), n(1)}, {n(0), n(2)}}), Matrix::identity(2, pool), rows({{n(0), n(1)}, {n(0), n(2)}}), {0, 1}},
      {rows({{q(1, 2), n(1)}, {n(2), q(1, 3)}}), rows({{n(1), n(0)}, {q(1, 4), n(1)}}),
       rows({{n(2), q(1, 3)}, {n(0), q(11, 12)}}), {1, 0}},
  };
  for (const Case& c : cases) {
    auto r = linear_algebra::lu(c.m, pool);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->l, c.l) << r->l.fmt_display(pool);
    EXPECT_EQ(r->u, c.u) << r->u.fmt_display(pool);
    EXPECT_EQ(r->perm, c.perm);
  }
  auto tall = linear_algebra::lu(rows({{n(1), n(2)}, {n(3), n(4)}, {n(5), n(6)}}), pool);
  EXPECT_EQ(tall->l.rows, 3u);
  EXPECT_EQ(tall->u.row_entries(2, 0, 2), IdList(2, n(0)));
}

// Under a memory limit an exact result that does not fit what is left is
// refused with the memory stop parked for the caller, before any of its
// entries becomes a node; with room the same call answers.
TEST_F(MatrixTest, ExactResultsAskTheMemoryBudgetFirst) {
  std::mt19937_64 rng(7);
  std::vector<IdList> grid(24);
  for (IdList& row : grid)
    for (int j = 0; j < 24; ++j) {
      BigInt v;
      for (int k = 0; k < 5; ++k) {  // about 320 bits
        mpz_mul_2exp(v.get(), v.get(), 64);
        mpz_add_ui(v.get(), v.get(), rng());
      }
      row.push_back(j % 3 ? pool.integer_big(std::move(v)) : pool.rational_big(std::move(v), BigInt(7)));
    }
  const Matrix m = rows(grid);
  const std::pair<const char*, std::function<bool()>> calls[] = {
      {"det", [&] { return m.det(pool).has_value(); }},
      {"inverse", [&] { return linear_algebra::inverse(m, pool).has_value(); }},
      {"lu", [&] { return linear_algebra::lu(m, pool).has_value(); }},
      {"rref", [&] { return linear_algebra::rref(m, pool).has_value(); }},
  };
  for (const auto& [name, call] : calls) {
    const std::uint64_t nodes = pool.len();
    {
      budget::Scope s(Budget{.max_bytes = 1024});
      EXPECT_FALSE(call()) << name;
    }
    auto stop = budget::take_pending_error();
    ASSERT_TRUE(stop) << name;
    EXPECT_TRUE(stop->is<budget::stop::MemoryLimit>()) << name;
    EXPECT_EQ(pool.len(), nodes) << name;
    {
      budget::Scope s(Budget{.max_bytes = std::uint64_t{1} << 30});
      EXPECT_TRUE(call()) << name;
    }
    EXPECT_FALSE(budget::take_pending_error()) << name;
  }
}

TEST_F(MatrixTest, RationalQrStops) {
  // Exact Gram–Schmidt grows its rationals with every column: a stop ends
  // it, parked for the boundary, rather than after the last column.
  const Matrix m = rows({{n(1), n(2), n(3)}, {n(4), n(5), n(6)}, {n(7), n(8), n(10)}});
  budget::take_pending_error();
  budget::request_cancel();
  auto stopped = linear_algebra::qr(m, pool);
  budget::clear_cancel();
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(budget::take_pending_error());
  EXPECT_TRUE(linear_algebra::qr(m, pool));
}

TEST_F(MatrixTest, EchelonEdgeCases) {
  auto r = linear_algebra::rref(Matrix::filled(2, 0, x), pool);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->pivots.empty());
  EXPECT_EQ(r->pivot_rows, std::vector<bool>(2, false));
  auto z = linear_algebra::rref(rows({{n(0), n(2)}, {n(0), n(4)}}), pool);
  EXPECT_EQ(z->pivots, std::vector<std::size_t>{1});
  EXPECT_EQ(z->rref, rows({{n(0), n(1)}, {n(0), n(0)}}));
  // 1 + 1 keeps the rational path; 2^3 does not.
  EXPECT_TRUE(linear_algebra::rational_grid(rows({{pool.add({n(1), n(1)}), q(1, 2)}}), pool));
  EXPECT_FALSE(linear_algebra::rational_grid(rows({{pool.pow(n(2), n(3))}}), pool));
  auto lu = linear_algebra::lu(Matrix::filled(0, 3, x), pool);
  EXPECT_EQ(lu->u.rows, 0u);
  EXPECT_EQ(lu->u.cols, 3u);
  auto qr = linear_algebra::qr(Matrix::filled(3, 0, x), pool);
  EXPECT_EQ(qr->first.rows, 3u);
  EXPECT_EQ(qr->second.rows, 0u);
  EXPECT_EQ(*linear_algebra::inverse(Matrix(), pool), Matrix());
  EXPECT_EQ(*linear_algebra::cholesky(Matrix(), pool), Matrix());
}

}  // namespace
}  // namespace vantorel
