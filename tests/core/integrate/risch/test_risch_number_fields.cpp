// Constant radicals and their number fields, the Risch equations over K(x)
// and K[x], and rational integration over K. Oracles: PARI/GP for the
// fields (the compositum and the roots of each radical's polynomial in it),
// FLINT's factorisation for irreducibility, and substitution or
// differentiation for every solution.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

#include "core/budget/budget.hpp"
#include "core/integrate/risch/k_rational_integrate.hpp"
#include "core/integrate/risch/nf_convert.hpp"
#include "core/integrate/risch/number_field_rde.hpp"
#include "core/integrate/risch/rational_integrate.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/simplify/rules.hpp"
#include "test_gp.hpp"
#include "test_integrator.hpp"
#include "test_qpoly_literals.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;

std::vector<std::string> gp(const std::vector<std::string>& exprs) { return testing::gp(exprs, "risch_nf_gp.txt"); }
using testing::gp_poly;

using NumberFields = testing::IntegrandTest;

TEST_F(NumberFields, RadicalKindsAndTheirFieldsAgreeWithPari) {
  struct Case {
    const char* e;
    const char* radicand;  // the defining polynomial of each radical node, in y
  };
  // Each radical node's image is a root of its polynomial in K (PARI's
  // nfroots over K), K is PARI's compositum of those polynomials, and the
  // kind's polynomial is irreducible (FLINT).
  const std::vector<Case> cases = {
      {"(+ (* (sqrt 5) x) (* 2 x))", "y^2-5"},
      {"(+ (* (sqrt 2) x) (* (sqrt 3) x))", "y^2-2,y^2-3"},
      {"(+ (* (sqrt 12) x) (sqrt 2))", "y^2-2,y^2-12"},
      {"(* (^ 2 1/3) x)", "y^3-2"},
      {"(+ (^ 12 1/4) x)", "y^4-12"},
      {"(+ (cbrt 5) (^ x 2))", "y^3-5"},
  };
  std::vector<std::string> queries;
  std::vector<RadicalField> fields;
  for (const Case& c : cases) {
    auto kind = exp_case::const_radical_kind(s(c.e), pool);
    ASSERT_TRUE(kind) << c.e;
    fields.push_back(exp_case::radical_field(*kind));
    const RadicalField& f = fields.back();
    auto factors = rational_integrate::irreducible_factors(f.minpoly, x, pool);
    ASSERT_TRUE(factors);
    EXPECT_EQ(factors->size(), 1u) << c.e;
    const std::string K = "nfinit(" + gp_poly(f.minpoly, "y") + ")";
    std::string polys = c.radicand;
    std::vector<std::string> each;
    for (std::size_t at = 0; at != std::string::npos;) {
      const std::size_t comma = polys.find(',', at);
      each.push_back(polys.substr(at, comma == std::string::npos ? comma : comma - at));
      at = comma == std::string::npos ? comma : comma + 1;
    }
    const std::string composite =
        each.size() == 1 ? each[0] : "polcompositum(" + each[0] + "," + each[1] + ")[1]";
    queries.push_back("poldegree(" + composite + ")==poldegree(" + gp_poly(f.minpoly, "y") + ")");
    for (std::size_t i = 0; i < f.images.size(); ++i) {
      const std::string img = gp_poly(f.images[i].second, "y");
      queries.push_back("#select(r->r==Mod(" + img + "," + gp_poly(f.minpoly, "y") + "),[Mod(lift(t)," +
                        gp_poly(f.minpoly, "y") + ")|t<-nfroots(" + K + ",subst(" + each[i] + ",y,x))])==1");
    }
  }
  const auto answers = gp(queries);
  if (answers.empty()) GTEST_SKIP() << "PARI/GP is not installed";
  ASSERT_EQ(answers.size(), queries.size());
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], "1") << queries[i];
}

TEST_F(NumberFields, ImagesWriteBackAsTheirNodes) {
  // SqrtPair(2, 3): y⁴ − 10y² + 1, √2 ↦ −(9/2)α + (1/2)α³, √3 ↦ (11/2)α − (1/2)α³.
  auto pair = exp_case::const_radical_kind(s("(+ (sqrt 2) (sqrt 3))"), pool);
  ASSERT_TRUE(pair);
  const RadicalField f = exp_case::radical_field(*pair);
  EXPECT_EQ(f.minpoly, P({1, 0, -10, 0, 1}));
  EXPECT_EQ(f.images[0].second, NfElem(P({0, q(-9, 2), 0, q(1, 2)})));
  EXPECT_EQ(f.images[1].second, NfElem(P({0, q(11, 2), 0, q(-1, 2)})));
  for (const auto& [node, image] : f.images) EXPECT_EQ(exp_case::nfelem_to_expr(image, *pair, pool), node);
  // Root q = 3: 2 + α² is 2 + node².
  auto root = exp_case::const_radical_kind(s("(^ 5 1/3)"), pool);
  ASSERT_TRUE(root);
  EXPECT_EQ(exp_case::nfelem_to_expr(NfElem(P({2, 0, 1})), *root, pool), s("(+ 2 (^ (^ 5 1/3) 2))"));
  // Round trips of random polynomials over each kind's field.
  std::mt19937 rng(51);
  std::uniform_int_distribution<long> c(-5, 5);
  for (const char* e : {"(sqrt 7)", "(+ (sqrt 2) (sqrt 5))", "(^ 3 1/3)", "(^ 6 1/4)"}) {
    auto kind = exp_case::const_radical_kind(s(e), pool);
    ASSERT_TRUE(kind) << e;
    const RadicalField field = exp_case::radical_field(*kind);
    const NumberField K(field.minpoly);
    for (int trial = 0; trial < 6; ++trial) {
      NfPoly p;
      for (int i = 0; i < 4; ++i) {
        QPoly el;
        for (std::int64_t j = 0; j < K.degree(); ++j) el.push_back(q(c(rng), 1 + (trial % 3)));
        p.push_back(K.reduce(el));
      }
      p = NfPoly::trim(p);
      const ExprId back = exp_case::nfpoly_to_expr(p, x, *kind, pool);
      auto again = exp_case::expr_to_nfpoly(back, x, field.images, K, pool);
      ASSERT_TRUE(again) << to_text(pool, back);
      EXPECT_TRUE(NfPoly::eq(*again, p)) << to_text(pool, back);
    }
  }
}

TEST_F(NumberFields, ReducibleRadicalsGiveNoKind) {
  // 4^(1/4) = √2 and 8^(1/6) = √2: y⁴ − 4 and y⁶ − 8 factor; √2 with √8
  // (product 16): the quartic factors. Perfect powers are no radicals.
  for (const char* e : {"(^ 4 1/4)", "(^ 8 1/6)", "(^ 9 1/4)", "(+ (sqrt 2) (sqrt 8))", "(* (sqrt 3) (sqrt 27) x)",
                        "(sqrt 4)", "(^ 8 1/3)", "(+ (sqrt 2) (^ 2 1/3))", "(+ (sqrt 2) (sqrt 3) (sqrt 5))"})
    EXPECT_FALSE(exp_case::const_radical_kind(s(e), pool)) << e;
  for (std::uint64_t n : {2u, 3u, 10u, 99u}) EXPECT_FALSE(is_perfect_square_u64(n)) << n;
  EXPECT_TRUE(is_perfect_square_u64(std::uint64_t{4294967295} * 4294967295));
  EXPECT_TRUE(is_perfect_power_u64(3486784401u, 5));  // 81^5
  EXPECT_FALSE(is_perfect_power_u64(3486784402u, 5));
}

TEST_F(NumberFields, ConversionEdges) {
  const RadicalImages g = exp_case::one_root(s("(sqrt 2)"));
  const NumberField K(P({-2, 0, 1}));
  EXPECT_FALSE(exp_case::expr_to_nfpoly(s("(^ x -1)"), x, g, K, pool));
  EXPECT_TRUE(exp_case::expr_to_nfratfn(s("(^ x -1)"), x, g, K, pool));
  for (const char* e : {"(* 1180591620717411303424 x)", "(* a x)", "(sin x)", "(^ x 100000)"}) {
    EXPECT_FALSE(exp_case::expr_to_nfpoly(s(e), x, g, K, pool)) << e;
    EXPECT_FALSE(exp_case::expr_to_nfratfn(s(e), x, g, K, pool)) << e;
  }
  // (√2·√2 − 2)^(−1): the base is zero in K.
  EXPECT_FALSE(exp_case::expr_to_nfratfn(s("(^ (+ (*! (sqrt 2) (sqrt 2)) -2) -1)"), x, g, K, pool));
  auto half = exp_case::expr_to_nfpoly(s("(* 1/2 (sqrt 3) (^ x 2))"), x, exp_case::one_root(s("(sqrt 3)")),
                                       NumberField(P({-3, 0, 1})), pool);
  ASSERT_TRUE(half);
  EXPECT_TRUE(NfPoly::eq(*half, NfPoly{NfElem{}, NfElem{}, NfElem(P({0, q(1, 2)}))}));
}

// Solutions of the equations over K are checked by substitution.
TEST_F(NumberFields, RischEquationsOverK) {
  const NumberField K(P({-2, 0, 1}));  // α = √2
  const NfElem a = NfElem(P({0, 1})), one = K.one();
  const NfPoly X{K.zero(), one};
  // y′ + α·y = α gives y = 1.
  auto y = rational_rde::solve_poly_f_k(K, NfPoly{a}, NfPoly{a}, NfPoly{one});
  ASSERT_TRUE(y.solution());
  EXPECT_TRUE(NfPoly::eq(y.value.num, NfPoly{one}) && NfPoly::eq(y.value.den, NfPoly{one}));
  EXPECT_EQ(rational_rde::solve_poly_f_k(K, NfPoly{a}, NfPoly{}, NfPoly{}).verdict, KVerdict::Solved);
  // A zero denominator is no proof.
  EXPECT_EQ(rational_rde::solve_poly_f_k(K, NfPoly{a}, NfPoly{one}, NfPoly{}).verdict, KVerdict::Undecided);
  // y′ = 1/(x − √2) has no rational solution: a proof.
  const NfPoly x_minus_a{K.neg(a), one};
  EXPECT_EQ(rational_rde::solve_poly_f_k(K, NfPoly{}, NfPoly{one}, x_minus_a).verdict, KVerdict::NoSolution);
  // y′ = −1/(x − √2)² gives y = 1/(x − √2).
  auto r = rational_rde::solve_poly_f_k(K, NfPoly{}, NfPoly{K.from_i64(-1)}, NfPoly::mul(K, x_minus_a, x_minus_a));
  ASSERT_TRUE(r.solution());
  EXPECT_TRUE(NfPoly::eq(r.value.num, NfPoly{one}) && NfPoly::eq(r.value.den, x_minus_a));

  struct Param {
    NfPoly a_num, a_den, t_num, t_den;
    std::int64_t n;
    KVerdict want;
  };
  const NfPoly x2p1{one, K.zero(), one};
  const std::vector<Param> params = {
      {NfPoly{one}, X, NfPoly{one}, X, 0, KVerdict::Solved},                 // c = 1
      {NfPoly{one}, x2p1, NfPoly{one}, X, 0, KVerdict::NoSolution},          // the arctangent is not there
      {NfPoly{one}, x_minus_a, NfPoly{one}, X, 1, KVerdict::NoSolution},     // log(x)/(x − √2)
      {NfPoly{K.from_i64(-1)}, NfPoly::mul(K, x_minus_a, x_minus_a), NfPoly{one}, X, 1, KVerdict::Solved},
      {NfPoly{one}, X, NfPoly{one}, X, -1, KVerdict::NotApplicable},
      {NfPoly{one}, X, NfPoly{}, X, 0, KVerdict::NotApplicable},
      {NfPoly{one}, X, NfPoly{one}, NfPoly{}, 0, KVerdict::NotApplicable},
      {NfPoly{}, X, NfPoly{one}, X, 3, KVerdict::Solved},
      {NfPoly{one}, NfPoly{}, NfPoly{one}, X, 0, KVerdict::Undecided},  // zero denominator: no proof
  };
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    EXPECT_EQ(rational_rde::solve_parametric_k(K, p.a_num, p.a_den, p.t_num, p.t_den, p.n).verdict, p.want) << i;
  }
  // p′ + k·a·p = q over K[x] on random polynomial solutions: q built from p.
  std::mt19937 rng(5151);
  std::uniform_int_distribution<long> c(-4, 4);
  auto random_poly = [&](int degree) {
    NfPoly p;
    for (int i = 0; i <= degree; ++i) p.push_back(K.reduce(P({c(rng), c(rng)})));
    p.back() = K.reduce(P({c(rng), 1}));
    return NfPoly::trim(p);
  };
  for (int trial = 0; trial < 10; ++trial) {
    const NfPoly want = random_poly(trial % 5), eta = random_poly(1 + trial % 3);
    const std::int64_t k = trial % 2 ? 3 : -2;
    const NfPoly rhs = NfPoly::add(K, NfPoly::derivative(K, want), NfPoly::scale(K, NfPoly::mul(K, eta, want), K.from_i64(k)));
    auto got = solve_poly_rde_k(K, k, eta, rhs);
    ASSERT_TRUE(got.solution());
    EXPECT_TRUE(NfPoly::eq(got.value, want));
    // p₂′ + k·η′·p₂ = 1 has no polynomial solution when deg η′ ≥ 1.
    EXPECT_EQ(solve_poly_rde_k(K, k, eta, NfPoly::add(K, rhs, NfPoly{one})).verdict, KVerdict::NoSolution);
  }
  EXPECT_EQ(solve_poly_rde_k(K, 1, X, NfPoly{one}).verdict, KVerdict::NoSolution);
  // Over the ring Q[y]/(y² − 1) the leading coefficient 1 + y has no inverse.
  const NumberField R(P({-1, 0, 1}));
  EXPECT_EQ(solve_poly_rde_k(R, 1, NfPoly{R.reduce(P({1, 1}))}, NfPoly{R.one()}).verdict, KVerdict::Undecided);
  // A pivot without inverse is undecided, never NoSolution.
  const NfPoly zd{R.reduce(P({1, 1}))};
  EXPECT_EQ(rational_rde::solve_poly_f_k(R, zd, NfPoly{R.one()}, NfPoly{R.zero(), R.one()}).verdict,
            KVerdict::Undecided);
}

TEST_F(NumberFields, BudgetStopsAreNotProofs) {
  const NumberField K(P({-2, 0, 1}));
  const NfPoly X{K.zero(), K.one()};
  NfPoly den{K.one()};
  for (int i = 1; i <= 12; ++i) den = NfPoly::mul(K, den, NfPoly{K.from_i64(i), K.one()});
  {
    budget::Scope scope(budget::Budget{.max_steps = 3});
    auto r = rational_rde::solve_poly_f_k(K, X, NfPoly{K.one()}, den);
    EXPECT_EQ(r.verdict, KVerdict::BudgetStop);
    ASSERT_TRUE(r.stop);
    EXPECT_EQ(r.stop->code(), "E-BUDGET-002");
  }
  budget::request_cancel();
  auto p = rational_rde::solve_parametric_k(K, NfPoly{K.one()}, den, NfPoly{K.one()}, X, 1);
  budget::clear_cancel();
  EXPECT_EQ(p.verdict, KVerdict::BudgetStop);
  ASSERT_TRUE(p.stop);
  EXPECT_EQ(p.stop->code(), "E-BUDGET-003");
}

// ∫ e dx over K, checked by differentiating back and evaluating at points.
TEST_F(NumberFields, RationalIntegrationOverK) {
  struct Case {
    const char* e;
    bool elementary_over_k;
  };
  const std::vector<Case> cases = {
      {"(^ (+ x (* -1 (sqrt 2))) -1)", true},
      {"(^ (+ (^ x 2) (* -2 (sqrt 3) x) 2) -1)", true},
      {"(* (sqrt 2) (^ (+ (^ x 2) 1) -1))", false},
      {"(^ (+ x (* -1 (sqrt 2))) -2)", true},
      {"(* (+ x (sqrt 5)) (^ (+ (^ x 3) (* -1 (sqrt 5))) -2) (^ x 2))", false},
      {"(^ (+ (^ x 2) (* -1 (sqrt 2)) (sqrt 3)) -1)", false},  // a quadratic over Q(√2, √3)
      {"(^ (+ (^ x 2) (* -1 (^ 2 1/3))) -1)", false},
      {"(+ x (sqrt 2))", false},  // a polynomial is left to other methods
      {"(* (+ (* 3 x) (^ 2 1/3)) (^ (+ x (* -1 (^ 2 1/3))) -3))", true},
      // Linear factors of different multiplicities split apart.
      {"(* (+ (* 3 x) (^ 2 1/3)) (^ (+ x (* -1 (^ 2 1/3))) -3) (^ (+ x 1) -1))", true},
      {"(* (+ (sqrt 2) (sqrt 3)) (^ (+ x (* -1 (sqrt 3))) -1))", true},
      {"(* (+ (sqrt 2) (sqrt 3)) (^ (+ (^ x 2) -2) -1))", false},  // quadratics split only over Q(√n)
  };
  for (const Case& c : cases) {
    const ExprId f = s(c.e);
    auto F = k_rational_integrate::integrate_over_field(f, x, pool);
    EXPECT_EQ(F.has_value(), c.elementary_over_k) << c.e;
    if (!F) continue;
    SCOPED_TRACE(c.e);
    expect_antiderivative(*F, f, {3.3, 5.1, 7.9});
  }
}

}  // namespace
}  // namespace vantorel
