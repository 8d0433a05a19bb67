// Number fields as quadratic towers (primitive elements against PARI's
// polcompositum, square roots in quadratic fields checked by squaring), the
// squarefree kernel against PARI's core, and the Trager logarithmic part on
// small tables.
#include <gtest/gtest.h>

#include <random>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/jacobian.hpp"
#include "test_gp.hpp"
#include "test_qpoly_literals.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;

TEST(AlgTower, SquareRoots) {
  EXPECT_FALSE(alg_tower::rational_sqrt(q(-1, 4)));
  EXPECT_EQ(alg_tower::rational_sqrt(q(9, 4)), q(3, 2));
  EXPECT_FALSE(alg_tower::rational_sqrt(q(2)));
  EXPECT_EQ(alg_tower::rational_sqrt(q(0)), q(0));
  // (u + v√c)² = a + b√c for random u, v, c; and none for a non-square.
  std::mt19937 rng(3);
  for (int t = 0; t < 40; ++t) {
    const BigRat u = q(long(rng() % 21) - 10, long(rng() % 5) + 1), v = q(long(rng() % 21) - 10, long(rng() % 5) + 1);
    const BigRat c = q(std::vector<long>{2, 3, 5, -1, -3, 7}[rng() % 6]);
    const BigRat a = u * u + v * v * c, b = q(2) * u * v;
    auto r = alg_tower::sqrt_in_quadratic(a, b, c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first * r->first + r->second * r->second * c, a);
    EXPECT_EQ(q(2) * r->first * r->second, b);
  }
  EXPECT_EQ(alg_tower::sqrt_in_quadratic(q(3), q(2), q(2)), (std::pair{q(1), q(1)}));
  EXPECT_EQ(alg_tower::sqrt_in_quadratic(q(2), q(0), q(2)), (std::pair{q(0), q(1)}));
  EXPECT_FALSE(alg_tower::sqrt_in_quadratic(q(3), q(0), q(2)));
  EXPECT_FALSE(alg_tower::sqrt_in_quadratic(q(1), q(1), q(2)));
}

TEST(AlgTower, PrimitiveElementsAgainstPari) {
  struct Row {
    QPoly m, beta;
  };
  const std::vector<Row> rows{{P({-2, 0, 1}), P({3})},    {P({-2, 0, 1}), P({1, 1})}, {P({1, 0, 1}), P({0, 2})},
                              {P({-3, 0, 1}), P({2, 3})}, {P({1, 1, 1}), P({-1, 2})}, {P({-2, 0, 0, 1}), P({1, 0, 1})}};
  std::vector<std::string> exprs;
  std::vector<alg_tower::PrimitiveElement> got;
  for (const Row& r : rows) {
    auto E = alg_tower::primitive_element(r.m, r.beta);
    ASSERT_TRUE(E);
    const auto d = QPoly::degree(r.m);
    ASSERT_EQ(QPoly::degree(E->minpoly), 2 * d);
    // α and √β written in γ satisfy m(α) = 0 and (√β)² = β(α) modulo μ.
    EXPECT_LT(QPoly::degree(alg_tower::eval_mod(r.m, E->alpha, E->minpoly)), 0);
    EXPECT_TRUE(QPoly::eq(alg_tower::reduce(QPoly::mul(E->root, E->root), E->minpoly),
                          alg_tower::eval_mod(r.beta, E->alpha, E->minpoly)));
    // The minimal polynomial over Q of γ = √β + k·α is the norm of
    // (z − k·a)² − β(a) from Q(a): PARI's resultant.
    exprs.push_back("my(m=" + testing::gp_poly(r.m, "a") + ",b=" + testing::gp_poly(r.beta, "a") +
                    ",L=vector(9,k,polresultant(m,(z-(k-1)*a)^2-b,a)));" + "L");
    got.push_back(*E);
  }
  const auto out = testing::gp(exprs, "gp_alg_tower.txt");
  if (out.empty()) GTEST_SKIP() << "gp not installed";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string mu = testing::gp_poly(got[i].minpoly, "z");
    const auto check = testing::gp({"my(L=" + out[i] + ",m=" + mu + ");#select(r->r/pollead(r)==m,L)>0"},
                                   "gp_alg_tower_check.txt");
    EXPECT_EQ(check.at(0), "1") << i;
  }
  // k = 0 fails for √3 over Q(√2) (dependent powers), k = 1 gives z⁴ − 10z² + 1.
  EXPECT_EQ(alg_tower::primitive_element(P({-2, 0, 1}), P({3}))->minpoly, P({1, 0, -10, 0, 1}));
  // β a square in K: the search does not test irreducibility.
  EXPECT_EQ(alg_tower::primitive_element(P({-2, 0, 1}), P({2}))->minpoly, P({36, 0, -20, 0, 1}));
  EXPECT_FALSE(alg_tower::primitive_element(P({-2, 1}), P({3})));
  EXPECT_FALSE(alg_tower::solve_linear({{q(1), q(2)}, {q(2), q(4)}}, {q(1), q(1)}, 2));
}

TEST(GenusZero, SquarefreeKernelAgainstPari) {
  EXPECT_EQ(*genus_zero::squarefree_kernel(q(12, 5)), BigInt(15));
  EXPECT_EQ(*genus_zero::squarefree_kernel(q(-8)), BigInt(-2));
  EXPECT_EQ(*genus_zero::squarefree_kernel(q(49, 4)), BigInt(1));
  EXPECT_EQ(*genus_zero::squarefree_kernel(q(0)), BigInt(0));
  std::mt19937_64 rng(9);
  std::vector<BigRat> values;
  std::vector<std::string> exprs;
  for (int i = 0; i < 30; ++i) {
    values.push_back(q(long(rng() % 2000000) - 1000000, long(rng() % 500) + 1));
    exprs.push_back("core(numerator(" + values.back().to_string() + ")*denominator(" + values.back().to_string() + "))");
  }
  const auto out = testing::gp(exprs, "gp_core.txt");
  if (out.empty()) GTEST_SKIP() << "gp not installed";
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(genus_zero::squarefree_kernel(values[i])->to_string(), out[i]) << values[i].to_string();
  // A prime factor beyond the trial bound, and a stopped search, refuse.
  BigInt big;
  mpz_ui_pow_ui(big.get(), 2147483647, 2);  // (2^31 − 1)², a prime squared
  EXPECT_FALSE(genus_zero::squarefree_kernel(BigRat(big, BigInt(1))));
  budget::Scope scope(Budget{.max_steps = 5});
  EXPECT_FALSE(genus_zero::squarefree_kernel(q(1000003)));
}

TEST(TragerLog, Tables) {
  using residues::PlaceResidue;
  auto place = [](long x, long y, BigRat r) { return PlaceResidue{q(y), q(x), std::move(r), 0, 1, false}; };
  const QPoly f = P({4, 0, 0, 0, 0, 1});  // y² = x⁵ + 4: (0, ±2) of order 5 after doubling
  // n = 1, residues 1 and −1: one component, torsion of order 5.
  {
    const std::vector<PlaceResidue> pl{place(0, 2, q(1)), place(0, -2, q(-1))};
    const auto v = trager_log::log_part(2, f, pl, genus_zero::embed_rational_residues(pl, 1), {}, {}, 1);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.order, 5u);
  }
  // Residues 1/2, 1/3, −5/6: one basis vector, D = 6, divisor 3·P1 + 2·P2 − 5·P3.
  {
    const QPoly g = P({-23, 0, 0, 0, 0, 1});
    const std::vector<PlaceResidue> pl{place(2, 3, q(1, 2)), place(2, 3, q(1, 3)), place(2, -3, q(-5, 6))};
    const auto v = trager_log::log_part(2, g, pl, genus_zero::embed_rational_residues(pl, 1), {}, {}, 1);
    EXPECT_EQ(v.status, 1);  // 5·(2, 3) − 5·(2, −3) ~ 10·(2, 3) is not torsion
  }
  // Mismatched lengths, no residues, all residues zero.
  const std::vector<PlaceResidue> one{place(0, 2, q(1))};
  EXPECT_EQ(trager_log::log_part(2, f, one, {}, {}, {}, 1).status, 2);
  EXPECT_EQ(trager_log::log_part(2, f, {}, {}, {}, {}, 1).order, 1u);
  EXPECT_EQ(trager_log::log_part(2, f, {}, {}, {}, {}, 1).status, 2);
  const std::vector<PlaceResidue> zero{place(0, 2, q(0))};
  EXPECT_EQ(trager_log::log_part(2, f, zero, genus_zero::embed_rational_residues(zero, 1), {}, {}, 1).status, 0);
  // Two independent directions over Q(√2): places (0, ±√2)·… on y² = x⁵ + 2
  // with residues ±√2/2 and rational residues 1, −1 at (−1, ±1): components
  // √2 (torsion, order 5) and 1 ((−1, 1) − (−1, −1)).
  {
    const QPoly h = P({2, 0, 0, 0, 0, 1});
    const std::vector<PlaceResidue> pl{place(-1, 1, q(1)), place(-1, -1, q(-1))};
    using jacobian_torsion::AlgebraicPlace;
    const std::vector<AlgebraicPlace> alg{{P({-2, 0, 1}), P({0}), P({0, 1}), BigInt(0), false},
                                          {P({-2, 0, 1}), P({0}), P({0, -1}), BigInt(0), false}};
    const std::vector<trager_log::ResidueVector> vecs{{q(0), q(1, 2)}, {q(0), q(-1, 2)}};
    const auto v = trager_log::log_part(2, h, pl, genus_zero::embed_rational_residues(pl, 2), alg, vecs, 2);
    const auto r = find_order::torsion_order(2, h, pl);
    // The rational component decides: the verdict follows FIND-ORDER on it.
    if (std::holds_alternative<find_order::NonTorsion>(r)) {
      EXPECT_EQ(v.status, 1);
    } else {
      EXPECT_NE(v.status, 1);
    }
  }
}

TEST(GenusZero, ResidueLogPartScope) {
  using residues::AlgebraicResidue;
  const QPoly f = P({1, 0, 0, 0, 0, 1});
  const AlgebraicResidue quad{P({-2, 0, 1}), P({}), P({q(1, 4)}), 2};
  // Two classes, a class of degree 1 or 3: not handled, no field is built.
  EXPECT_EQ(genus_zero::residue_log_part(f, {}, std::vector{quad, quad}).status, -1);
  EXPECT_EQ(genus_zero::residue_log_part(f, {}, std::vector{AlgebraicResidue{P({-2, 1}), P({}), P({1}), 1}}).status, -1);
  EXPECT_EQ(genus_zero::residue_log_part(f, {}, std::vector{AlgebraicResidue{P({-2, 0, 0, 1}), P({}), P({1}), 3}}).status,
            -1);
  // P(√2) = 3 + 2√2 = (1 + √2)² on x⁵ − 2x + 3: the tower is not a field.
  EXPECT_EQ(genus_zero::residue_log_part(P({3, -2, 0, 0, 0, 1}), {}, std::vector{quad}).status, -1);
  // A handled class answers a verdict of the Trager part.
  EXPECT_NE(genus_zero::residue_log_part(f, {}, std::vector{quad}).status, -1);
  // The degree-one criterion: a pole at a root of P refuses; two classes over Q(√2), Q(√7) are handled.
  EXPECT_EQ(genus_zero::trager_qbasis_criterion(f, {}, std::vector{AlgebraicResidue{P({1, 1}), P({}), P({1}), 1}}), -1);
  EXPECT_NE(genus_zero::trager_qbasis_criterion(P({8, 0, 0, 0, 0, 1}), {},
                                                std::vector{AlgebraicResidue{P({0, 1}), P({}), P({1}), 1},
                                                            AlgebraicResidue{P({1, 1}), P({}), P({1}), 1}}),
            -1);
}

}  // namespace
}  // namespace vantorel
