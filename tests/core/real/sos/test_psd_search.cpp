// The PSD stage of the positivity engine: exact linear algebra, the numeric
// SDP solver and the Gram search with its reductions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/real/sos/linalg.hpp"
#include "core/real/sos/psd.hpp"
#include "core/real/sos/sdp.hpp"
#include "test_values.hpp"

using namespace vantorel;
using namespace vantorel::sos;

namespace {

using vantorel::testing::q;

RatMat rat(std::vector<std::vector<long>> rows) {
  RatMat out;
  for (auto& r : rows) {
    RatVec v;
    for (long x : r) v.push_back(q(x));
    out.push_back(std::move(v));
  }
  return out;
}

sdp::Mat mat(std::vector<std::vector<double>> rows) {
  sdp::Mat m(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows.size(); ++j) m(i, j) = rows[i][j];
  return m;
}

// x_i^a x_j^b ... as a RatPoly term list.
RatPoly poly(std::size_t n, std::vector<std::pair<Exponents, long>> terms) {
  RatPoly p(n);
  for (auto& [e, c] : terms) p.add_term(e, q(c));
  return p;
}

TEST(ExactLinalg, SolveAffine) {
  auto one = linalg::solve_affine(rat({{1, 1}}), {q(1)});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->particular, (RatVec{q(1), q(0)}));
  ASSERT_EQ(one->basis.size(), 1u);
  EXPECT_EQ(one->basis[0], (RatVec{q(-1), q(1)}));
  EXPECT_FALSE(linalg::solve_affine(rat({{1, 1}, {2, 2}}), {q(1), q(3)}));
  auto none = linalg::solve_affine(RatMat{}, RatVec{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->particular.empty() && none->basis.empty());
  // Redundant and reordered rows give the same reduced echelon form.
  auto a = linalg::solve_affine(rat({{0, 2, 4, 0}, {1, 1, 1, 1}, {1, 2, 3, 1}}), {q(2), q(3), q(4)});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->particular, (RatVec{q(2), q(1), q(0), q(0)}));
  ASSERT_EQ(a->basis.size(), 2u);
  EXPECT_EQ(a->basis[0], (RatVec{q(1), q(-2), q(1), q(0)}));
  EXPECT_EQ(a->basis[1], (RatVec{q(-1), q(0), q(0), q(1)}));
}

TEST(ExactLinalg, LdlPivotsAndRefusals) {
  auto f = linalg::ldl(rat({{4, 2}, {2, 1}}));
  ASSERT_TRUE(f);
  ASSERT_EQ(f->size(), 1u);
  EXPECT_EQ((*f)[0].d, q(4));
  EXPECT_EQ((*f)[0].l, (RatVec{q(1), q(1, 2)}));
  auto g = linalg::ldl(rat({{0, 0}, {0, 1}}));
  ASSERT_TRUE(g && g->size() == 1);
  EXPECT_EQ((*g)[0].l, (RatVec{q(0), q(1)}));
  EXPECT_FALSE(linalg::ldl(rat({{0, 1}, {1, 0}})));
  EXPECT_FALSE(linalg::ldl(rat({{1, 0}, {0, -1}})));
  EXPECT_FALSE(linalg::ldl(rat({{1, 2}, {2, 1}})));
  auto two = linalg::ldl(rat({{2, 0}, {0, 2}}));
  ASSERT_TRUE(two && two->size() == 2);
  EXPECT_EQ((*two)[0].l, (RatVec{q(1), q(0)}));  // equal pivots: lowest index first
  auto big = linalg::ldl(rat({{1, 1}, {1, 3}}));  // the larger diagonal goes first
  ASSERT_TRUE(big && big->size() == 2);
  EXPECT_EQ((*big)[0].d, q(3));
  EXPECT_TRUE(linalg::ldl(RatMat{}) && linalg::ldl(RatMat{})->empty());
}

TEST(ExactLinalg, RationalizeAndTriangles) {
  struct Case {
    double x;
    std::uint64_t bound;
    std::optional<BigRat> want;
  } cases[] = {
      {1.0 / 3.0, 1000, q(1, 3)}, {0.5, 1, q(0)},     {3.0, 1, q(3)},
      {-2.5, 4, q(-5, 2)},        {1e16, 1000000, {}}, {std::nan(""), 10, {}},
      {std::numeric_limits<double>::infinity(), 10, {}}, {-0.0, 10, q(0)}, {0.1, 5, q(0)},
      {3.14159, 7, q(22, 7)},
  };
  for (const Case& c : cases) EXPECT_EQ(psd::rationalize_f64(c.x, c.bound), c.want) << c.x << " " << c.bound;
  EXPECT_FALSE(psd::rationalize_all({0.5, 1e16}, 100));
  const RatMat m = rat({{1, 2, 3}, {2, 4, 5}, {3, 5, 6}});
  EXPECT_EQ(psd::upper_triangle(m), (RatVec{q(1), q(2), q(3), q(4), q(5), q(6)}));
  EXPECT_EQ(psd::from_upper_triangle(3, psd::upper_triangle(m)), m);
}

TEST(SdpSolver, JacobiAndClamping) {
  auto d = sdp::jacobi_eigen(mat({{3, 0}, {0, -1}}));
  EXPECT_EQ(d.values, (sdp::Vec{3, -1}));
  EXPECT_EQ(d.vectors(0, 0), 1.0);
  EXPECT_EQ(d.vectors(0, 1), 0.0);
  auto e = sdp::jacobi_eigen(mat({{2, 1}, {1, 2}}));
  EXPECT_NEAR(e.values[0], 1, 1e-15);
  EXPECT_NEAR(e.values[1], 3, 1e-15);
  const double h = 1 / std::sqrt(2.0);
  EXPECT_NEAR(e.vectors(0, 0), h, 1e-15);
  EXPECT_NEAR(e.vectors(1, 0), -h, 1e-15);
  EXPECT_NEAR(e.vectors(0, 1), h, 1e-15);
  EXPECT_NEAR(e.vectors(1, 1), h, 1e-15);
  EXPECT_EQ(sdp::min_eigenvalue(sdp::Mat(0)), std::numeric_limits<double>::infinity());
  EXPECT_EQ(sdp::clamp_spectrum(0, mat({{1, 0}, {0, -2}})).a, (std::vector<double>{1, 0, 0, 0}));
  EXPECT_EQ(sdp::clamp_spectrum(0.5, mat({{1, 0}, {0, -2}})).a, (std::vector<double>{1, 0, 0, 0.5}));
  const auto k = sdp::near_kernel_vectors(mat({{-1, 0}, {0, 0.5}}), 3);
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0], (sdp::Vec{0, 1}));
  EXPECT_EQ(k[1], (sdp::Vec{1, 0}));
}

// Lists, not vectors: the table is constant data instead of a static
// initialiser that costs more to compile than the rest of the file.
struct EigenCase {
  std::size_t n;
  std::initializer_list<double> entries, values;
};
constexpr EigenCase kLapack[] = {
#include "data/eigvalsh_reference.inc"
};

// Against LAPACK's dsyevd (NumPy's eigvalsh) on random symmetric, low-rank and
// repeated-eigenvalue matrices: the sorted eigenvalues agree to 1e-12·‖A‖
// and every eigenpair satisfies A·v = λ·v to the same scale.
TEST(SdpSolver, JacobiAgreesWithLapack) {
  for (const EigenCase& c : kLapack) {
    sdp::Mat a(c.n);
    a.a = c.entries;
    const double norm = std::sqrt(sdp::inner(a, a));
    const sdp::Eigen e = sdp::jacobi_eigen(a);
    sdp::Vec sorted = e.values;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < c.n; ++i) EXPECT_NEAR(sorted[i], std::data(c.values)[i], 1e-12 * norm) << "n=" << c.n;
    for (std::size_t i = 0; i < c.n; ++i)
      for (std::size_t r = 0; r < c.n; ++r) {
        double av = 0;
        for (std::size_t k = 0; k < c.n; ++k) av += a(r, k) * e.vectors(k, i);
        EXPECT_NEAR(av, e.values[i] * e.vectors(r, i), 1e-12 * norm) << "n=" << c.n;
      }
  }
}

TEST(SdpSolver, ProjectionsAndSchedule) {
  auto zero = sdp::make_family(mat({{1, 0}, {0, 1}}), {sdp::Mat(2)});
  EXPECT_FALSE(sdp::step(zero, mat({{1, 0}, {0, 1}})));
  auto f = sdp::make_family(mat({{1, 0}, {0, -1}}), {mat({{0, 0}, {0, 1}})});
  auto one = sdp::solve(0, f, {0}, 1);
  ASSERT_TRUE(one);
  EXPECT_DOUBLE_EQ((*one)[0], 1);
  auto settled = sdp::solve(0, f, {0}, 150);
  ASSERT_TRUE(settled);
  EXPECT_DOUBLE_EQ((*settled)[0], 1);
  auto dr = sdp::solve_family(0, 1, f, {0}, 200);
  ASSERT_TRUE(dr);
  EXPECT_GE(sdp::min_eigenvalue(sdp::affine_matrix(f, *dr)), -1e-9);

  budget::trip_slot().reset();
  {
    budget::Scope scope(budget::Budget{.max_steps = 0});
    EXPECT_EQ(sdp::solve_with_schedule(f, {0.25}), (sdp::Vec{0.25}));
    EXPECT_TRUE(budget::trip_slot().has_value());
  }
  budget::trip_slot().reset();
}

TEST(SdpSolver, SeparationOnlyForFamiliesThatMissTheCone) {
  // [[1, x], [x, -1]] has determinant -1 - x^2 < 0 for every x: it keeps a
  // distance from the cone. [[1, 0], [0, -1 + x]] meets it at x >= 1, and
  // [[x, 1], [1, 0]] only touches its boundary from afar (no PSD point, but
  // distance 0), so neither of those may report a gap.
  auto missing = sdp::make_family(mat({{1, 0}, {0, -1}}), {mat({{0, 1}, {1, 0}})});
  auto gap = sdp::separation(missing, {0}, 15000);
  ASSERT_TRUE(gap);
  EXPECT_GT(*gap, 0.1);
  auto meeting = sdp::make_family(mat({{1, 0}, {0, -1}}), {mat({{0, 0}, {0, 1}})});
  EXPECT_FALSE(sdp::separation(meeting, {0}, 15000));
  auto touching = sdp::make_family(mat({{0, 1}, {1, 0}}), {mat({{1, 0}, {0, 0}})});
  EXPECT_FALSE(sdp::separation(touching, {0}, 15000));
}

TEST(PsdSearch, StartsAreFixed) {
  const auto s = psd::starting_points(1);
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(s[0][0], 0.0);
  EXPECT_EQ(s[1][0], -0.9537690849467304);
  EXPECT_EQ(s[2][0], 0.22537214214589074);
}

TEST(PsdSearch, GramFamilies) {
  psd::Trace trace;
  // x² + 2xy + y²: the Gram matrix is determined, one square (x + y)².
  auto sq = psd::gram_search(poly(2, {{{2, 0}, 1}, {{1, 1}, 2}, {{0, 2}, 1}}), 1, trace);
  ASSERT_TRUE(sq && sq->size() == 1);
  EXPECT_EQ((*sq)[0].sigma, q(1));
  EXPECT_EQ((*sq)[0].q, poly(2, {{{1, 0}, 1}, {{0, 1}, 1}}));
  EXPECT_TRUE(trace.empty());

  // x⁴ + y⁴: one parameter, t = 4/5 rounds to 1, (y² − x²/2)² + (xy)² + 3/4·(x²)².
  auto quartic = psd::gram_search(poly(2, {{{4, 0}, 1}, {{0, 4}, 1}}), 2, trace);
  ASSERT_EQ(trace, (psd::Trace{"PSD Gram search: searching a 1-parameter affine family over a 3-monomial basis"}));
  ASSERT_TRUE(quartic && quartic->size() == 3);
  EXPECT_EQ((*quartic)[0].q, poly(2, {{{0, 2}, 1}, {{2, 0}, -1}}).add(poly(2, {{{2, 0}, 1}}).scaled(q(1, 2))));
  EXPECT_EQ((*quartic)[1].q, poly(2, {{{1, 1}, 1}}));
  EXPECT_EQ((*quartic)[2].sigma, q(3, 4));

  // x²y² + x: only xy survives the Newton test, and x cannot be produced.
  trace.clear();
  EXPECT_FALSE(psd::gram_search(poly(2, {{{2, 2}, 1}, {{1, 0}, 1}}), 2, trace));
  EXPECT_EQ(trace, (psd::Trace{"half-Newton-polytope reduction: 6 → 1 monomials in the Gram basis"}));

  // (x² + y² + z²)⁶ at d = 6: 28 monomials, at least 315 parameters.
  trace.clear();
  RatPoly s = sum_of_squares(3).pow(6);
  EXPECT_FALSE(psd::gram_search(s, 6, trace));
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_NE(trace[0].find("over this 28-monomial basis has at least 315 free parameters, above the numeric-search "
                          "ceiling of 200"),
            std::string::npos);

  trace.clear();
  auto zero = psd::gram_search(RatPoly(1), 0, trace);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->empty());
}

TEST(PsdSearch, ExhaustedBudgetParksTheStop) {
  budget::trip_slot().reset();
  psd::Trace trace;
  {
    budget::Scope scope(budget::Budget{.max_steps = 0});
    EXPECT_FALSE(psd::gram_search(poly(2, {{{4, 0}, 1}, {{0, 4}, 1}}), 2, trace));
  }
  EXPECT_EQ(trace.size(), 1u);
  EXPECT_TRUE(budget::trip_slot().has_value());
  budget::trip_slot().reset();
}

TEST(PsdSearch, TooManyParametersIsNotSearched) {
  psd::GramFamily f{1, {{0}}, rat({{1}}), std::vector<RatMat>(201, rat({{0}})), RatPoly(1)};
  psd::Trace trace;
  auto r = psd::numeric_gram_search(f, trace);
  EXPECT_FALSE(r.certificate);
  EXPECT_TRUE(r.candidates.empty());
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_NE(trace[0].find("-monomial basis has 201 free parameters"), std::string::npos);
}

// x⁴ + y⁴ over (y², xy, x²): a candidate whose near kernel is xy forces the
// (xy, xy) entry, and with it t, to 0; the reduced family has no parameter
// left and its base is the diagonal Gram matrix, a certificate at once.
TEST(PsdSearch, KernelReductionImposesTheKernelExactly) {
  const RatPoly p = poly(2, {{{4, 0}, 1}, {{0, 4}, 1}});
  psd::GramFamily f{2, {{0, 2}, {1, 1}, {2, 0}}, rat({{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}), {}, p};
  f.dirs.push_back(RatMat{{q(0), q(0), q(-1, 2)}, {q(0), q(1), q(0)}, {q(-1, 2), q(0), q(0)}});
  psd::Trace trace;
  auto squares = psd::kernel_reduced_search(f, {mat({{1, 0, 0}, {0, 1e-9, 0}, {0, 0, 2}})}, trace);
  ASSERT_TRUE(squares);
  ASSERT_EQ(squares->size(), 2u);
  EXPECT_EQ(weighted_squares_sum(*squares, 2), p);
  EXPECT_TRUE(trace.empty());  // k′ = 0: the exact test alone, no search line
  // A family with fewer than 100 parameters is never averaged.
  EXPECT_FALSE(psd::symmetric_search(f, trace));
  EXPECT_TRUE(trace.empty());
}

TEST(PsdSymmetry, ActionsAndGroups) {
  EXPECT_EQ(psd::act_on_monomial({3, 1}, {0, 1}, {-1, 1}), (std::pair<Exponents, int>{{3, 1}, -1}));
  EXPECT_EQ(psd::act_on_monomial({3, 1}, {0, 1}, {-1, -1}), (std::pair<Exponents, int>{{3, 1}, 1}));
  EXPECT_EQ(psd::act_on_monomial({3, 1}, {1, 0}, {1, 1}), (std::pair<Exponents, int>{{1, 3}, 1}));
  EXPECT_EQ(psd::permutations(3).size(), 6u);
  EXPECT_EQ(psd::permutations(3)[0], (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(psd::symmetries(poly(2, {{{4, 0}, 1}, {{0, 4}, 1}})).size(), 8u);
  const auto g = psd::symmetries(poly(2, {{{4, 0}, 1}, {{1, 3}, 1}, {{0, 4}, 1}}));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].signs, (std::vector<int>{1, 1}));
  EXPECT_EQ(g[1].perm, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(g[1].signs, (std::vector<int>{-1, -1}));
  // Averaging over x ↔ y on the basis (y, x) makes a Gram matrix symmetric in both.
  const std::vector<Exponents> basis{{0, 1}, {1, 0}};
  const auto act = psd::basis_action(basis, {{1, 0}, {1, 1}});
  EXPECT_EQ(act, (std::vector<std::pair<std::size_t, int>>{{1, 1}, {0, 1}}));
  const auto id = psd::basis_action(basis, {{0, 1}, {1, 1}});
  EXPECT_EQ(psd::symmetrize_gram(rat({{2, 1}, {1, 0}}), {id, act}), rat({{1, 1}, {1, 1}}));
}

}  // namespace
