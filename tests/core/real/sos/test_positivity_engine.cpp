// The pieces of the positivity engine that Python cannot reach directly:
// the exact LP, the polynomial conversion and texts, and the checks of a
// hand-made certificate.
#include <gtest/gtest.h>

#include <random>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/real/sos/cert.hpp"
#include "core/real/sos/gram.hpp"
#include "core/real/sos/lp.hpp"
#include "core/real/sos/ratpoly.hpp"
#include "core/real/sos/sos.hpp"
#include "test_values.hpp"

using namespace vantorel;
using namespace vantorel::sos;

namespace {

using vantorel::testing::q;

// Turns whole numbers into an exact LP row. The length of a has to match the variable count of the
// programme that receives the row, since the solver's answer is checked column by column.
LpRow row(std::vector<long> a, LpRelation rel, long b) {
  LpRow r;
  for (long v : a) r.coeffs.push_back(q(v));
  r.relation = rel;
  r.rhs = q(b);
  return r;
}

// The cases fix the conventions of solve_exact: it minimises the objective over x ≥ 0. Hence x0 =
// -1 is infeasible, and maximising x0 + 2 x1 is written with costs -1 and -2.
TEST(ExactLp, Outcomes) {
  struct Case {
    const char* name;
    std::size_t n;
    std::vector<LpRow> rows;
    std::vector<long> costs;
    LpStatus status;
    std::vector<long> x;  // for Optimal
  } cases[] = {
      {"no rows, costs >= 0", 2, {}, {0, 1}, LpStatus::Optimal, {0, 0}},
      {"no rows, a negative cost", 2, {}, {0, -1}, LpStatus::Unbounded, {}},
      {"x0 = -1", 1, {row({1}, LpRelation::Eq, -1)}, {0}, LpStatus::Infeasible, {}},
      {"two identical rows", 2, {row({1, 1}, LpRelation::Eq, 1), row({1, 1}, LpRelation::Eq, 1)}, {0, 0},
       LpStatus::Optimal, {1, 0}},
      {"x0 >= 2, cost 1", 1, {row({1}, LpRelation::Ge, 2)}, {1}, LpStatus::Optimal, {2}},
      {"x0 >= 2, cost -1", 1, {row({1}, LpRelation::Ge, 2)}, {-1}, LpStatus::Unbounded, {}},
      {"x0 + x1 <= 4, max x0 + 2 x1", 2, {row({1, 1}, LpRelation::Le, 4)}, {-1, -2}, LpStatus::Optimal, {0, 4}},
  };
  for (const Case& c : cases) {
    LinearProgram lp = LinearProgram::make(c.n);
    lp.rows = c.rows;
    for (std::size_t j = 0; j < c.costs.size(); ++j) lp.objective[j] = q(c.costs[j]);
    const LpOutcome out = solve_exact(lp);
    EXPECT_EQ(out.status, c.status) << c.name;
    // A wrong status is already reported above; the point is compared when both sides say Optimal.
    if (c.status != LpStatus::Optimal || out.status != LpStatus::Optimal) continue;
    ASSERT_EQ(out.x.size(), c.x.size()) << c.name;
    // With zero costs every point on x0 + x1 = 1 is optimal, so expecting (1, 0) also pins which
    // vertex the solver picks.
    for (std::size_t j = 0; j < c.x.size(); ++j) EXPECT_EQ(out.x[j], q(c.x[j])) << c.name << " x" << j;
  }
}

// Random programmes made feasible by construction (b = A·x* for some x* ≥ 0),
// with redundant and inequality rows: every answer satisfies every row
// exactly, and the same programme gives the same point twice.
TEST(ExactLp, RandomFeasibleProgrammesAreSolvedExactly) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<long> coeff(-4, 4), value(0, 3), shape(1, 6);
  for (int trial = 0; trial < 60; ++trial) {
    // n lies in 2..7 and m in 1..6; the copy of row 0 added below makes it m + 1 rows.
    const std::size_t n = shape(rng) + 1, m = shape(rng);
    std::vector<long> xs(n);
    for (long& v : xs) v = value(rng);
    LinearProgram lp = LinearProgram::make(n);
    for (std::size_t i = 0; i < m; ++i) {
      std::vector<long> a(n);
      long b = 0;
      // Stores the coefficient and accumulates A·x* in one step: a = (2, -1) with xs = (3, 1)
      // gives b = 5.
      for (std::size_t j = 0; j < n; ++j) b += (a[j] = coeff(rng)) * xs[j];
      // Cycles through the relations, which relies on the three enumerators having the values 0, 1
      // and 2.
      const auto rel = static_cast<LpRelation>(i % 3);
      // Inequalities get one unit of slack around x*, equalities none: b = 5 becomes ≥ 4, ≤ 6 or =
      // 5, so x* satisfies the row in each case.
      lp.rows.push_back(row(a, rel, rel == LpRelation::Ge ? b - 1 : rel == LpRelation::Le ? b + 1 : b));
      if (i == 0) lp.rows.push_back(lp.rows.back());  // a redundant copy
    }
    // Costs in 0..3 with x ≥ 0 bound the objective below by 0. Together with feasibility this
    // leaves Optimal as the one correct status.
    for (BigRat& c : lp.objective) c = q(value(rng));
    const LpOutcome out = solve_exact(lp);
    ASSERT_EQ(out.status, LpStatus::Optimal) << "trial " << trial;
    for (const BigRat& x : out.x) EXPECT_GE(x.sign(), 0);
    for (const LpRow& r : lp.rows) {
      BigRat lhs;
      for (std::size_t j = 0; j < n; ++j) lhs = lhs + r.coeffs[j] * out.x[j];
      if (r.relation == LpRelation::Eq) EXPECT_EQ(lhs, r.rhs);
      if (r.relation == LpRelation::Ge) EXPECT_GE(lhs, r.rhs);
      if (r.relation == LpRelation::Le) EXPECT_LE(lhs, r.rhs);
    }
    EXPECT_EQ(solve_exact(lp).x, out.x) << "trial " << trial;
  }
}

TEST(ExactLp, AStepBudgetStopsThePivotsAndParksTheStop) {
  // Six independent equalities with positive right-hand sides: phase 1 must
  // pivot every artificial out, at least six pivots.
  LinearProgram lp = LinearProgram::make(6);
  // Row i has a 2 on the diagonal and five ones, so at x = (1, …, 1) it sums to 7. The matrix is
  // the identity plus all ones, hence invertible, and that solution is unique.
  for (long i = 0; i < 6; ++i) {
    std::vector<long> a(6, 1);
    a[static_cast<std::size_t>(i)] = 2;
    lp.rows.push_back(row(a, LpRelation::Eq, 7));  // x = (1, …, 1)
  }
  // Drops a stop left over from earlier work, so that the one read below comes from this solve.
  budget::take_pending_error();
  {
    budget::Scope scope(budget::Budget{.max_steps = 3});
    EXPECT_EQ(solve_exact(lp).status, LpStatus::Stopped);
  }
  // Read after the scope has closed: the parked stop has to outlive the budget that caused it.
  auto stop = budget::take_pending_error();
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->code(), "E-BUDGET-002");
  // Without a budget the same programme runs to its end.
  const LpOutcome out = solve_exact(lp);
  EXPECT_EQ(out.status, LpStatus::Optimal);
  EXPECT_GE(out.pivots, 6u);
}

// The pool is declared first because the symbols are created from it during member initialisation.
// z exists in the pool but is not passed to from_expr, which is what the undeclared-variable
// refusal needs.
struct Conversion : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y"), z = p.symbol("z");
  ExprId i(int v) { return p.integer(v); }
  ExprId pw(ExprId b, ExprId e) { return p.intern(node::Pow{b, e}); }
  Names names{"x", "y"};
  std::expected<RatPoly, std::string> read(ExprId e) { return from_expr(p, e, {x, y}); }
};

TEST_F(Conversion, Refusals) {
  const std::string exponent = "only integer exponents are supported in positivity certificates";
  // In the expansion case below, b = 858993460 and 5b = 4294967300 = 2^32 + 4, which is why a
  // wrapped exponent would read as 4. Each written exponent fits in 32 bits, so the products need
  // checking too.
  const std::string too_large =
      "an exponent past the 32-bit range, as written or in the expansion, is not supported in positivity certificates";
  struct Case {
    ExprId e;
    std::string error;
  } cases[] = {
      {pw(x, p.rational(1, 2)), exponent},
      {pw(x, y), exponent},
      {pw(x, p.integer_i64(std::int64_t{1} << 31)), too_large},
      // x^b·(x^b + 1)^4 has x^(5b) past 32 bits; wrapped, it would read as
      // x^4 plus even powers, and the target below as a sum of squares.
      {p.add({p.mul({pw(x, p.integer_i64(858993460)), pw(p.add({pw(x, p.integer_i64(858993460)), i(1)}), i(4))}),
              p.mul({i(-1), pw(x, i(4))})}),
       too_large},
      {pw(p.func("sin", {x}), p.rational(1, 2)), exponent},
      {pw(p.add({x, i(1)}), i(-1)),
       "a negative exponent is only polynomial when its base is constant; clear the denominator first "
       "(multiply through)"},
      {pw(i(0), i(-1)), "division by zero in the target polynomial"},
      {p.mul({p.float_(2.0, 53), x}),
       "floating-point coefficients are not exact; rationalize them before certifying positivity"},
      {p.mul({x, z}), "symbol `z` is not among the declared variables; pass it in `vars` or eliminate it first"},
      {p.forall(x, p.gt(x, i(0))), "expression is not polynomial (node: quantifier)"},
      {p.func("sin", {x}), "expression is not polynomial (node: function application)"},
  };
  for (const Case& c : cases) {
    auto r = read(c.e);
    ASSERT_FALSE(r.has_value()) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
}

// The texts list higher degrees first and the constant last, and keep a negative coefficient's
// sign inside its term, as in "+ -2*x*y". The cases also fix 0^0 as 1 and allow a negative power
// of a nonzero constant.
TEST_F(Conversion, ValuesAndTexts) {
  struct Case {
    ExprId e;
    std::string text, lean;
  } cases[] = {
      {pw(x, i(0)), "1", "((1 : ℝ))"},
      {pw(i(0), i(0)), "1", "((1 : ℝ))"},
      {pw(i(2), i(-2)), "1/4", "(((1 : ℝ) / (4 : ℝ)))"},
      {p.add({x, p.mul({i(-1), x})}), "0", "(0 : ℝ)"},
      {p.mul({i(-1), x}), "-1*x", "((-1 : ℝ) * (x : ℝ))"},
      {p.add({pw(p.add({x, p.mul({i(-1), y})}), i(2)), p.rational(3, 4)}), "x^2 + -2*x*y + y^2 + 3/4",
       "((x : ℝ) ^ (2 : ℕ) + (-2 : ℝ) * (x : ℝ) * (y : ℝ) + (y : ℝ) ^ (2 : ℕ) + ((3 : ℝ) / (4 : ℝ)))"},
  };
  for (const Case& c : cases) {
    auto r = read(c.e);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(poly_text(*r, names), c.text);
    EXPECT_EQ(poly_lean(*r, names), c.lean);
    // to_expr reads back to the same polynomial.
    auto back = read(poly_expr(*r, {x, y}, p));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, *r) << c.text;
  }
  EXPECT_EQ(poly_expr(RatPoly(2), {x, y}, p), i(0));
  EXPECT_TRUE(sum_of_squares(0).is_zero());
  // The zero polynomial to the power 0 is 1, in line with the 0^0 case above.
  EXPECT_EQ(RatPoly(1).pow(0), RatPoly::constant(1, q(1)));
  // Zero counts as a constant with value 0; an empty result is reserved for polynomials that
  // contain a variable.
  EXPECT_EQ(RatPoly(1).constant_value(), q(0));
  EXPECT_FALSE(read(p.add({x, i(1)}))->constant_value().has_value());
}

struct Certificates : ::testing::Test {
  RatPoly x = RatPoly::monomial(1, {1}, q(1));
  RatPoly one = RatPoly::constant(1, q(1));
  // A block holds zero-based constraint indices, then pairs of a polynomial q and its weight σ. It
  // stands for the product of those constraints times the sum of σ·q².
  PositivityCertificate make(RatPoly target, std::vector<SosBlock> blocks, std::vector<RatPoly> g = {}) {
    PositivityCertificate c;
    c.variables = {ExprId(0)};
    c.names = {"x"};
    c.target = std::move(target);
    c.blocks = std::move(blocks);
    c.constraints = std::move(g);
    return c;
  }
};

// An empty result means the certificate holds. The weight and index cases would also fail to
// re-expand, so their messages show that those checks come before the expansion. The residual is
// target minus right-hand side: (x² + x) − x² = x.
TEST_F(Certificates, VerificationFailuresNameTheFirstFault) {
  const RatPoly x2 = x.mul(x);
  struct Case {
    PositivityCertificate cert;
    std::optional<std::string> failure;
  } cases[] = {
      {make(RatPoly(1), {SosBlock{}}), std::nullopt},
      {make(x2, {SosBlock{{}, {{x, q(-1)}}}}), "certificate contains a negative sum-of-squares weight"},
      {make(x2, {SosBlock{{2}, {{one, q(1)}}}}, {x, x}), "certificate references constraint #2 but only 2 were given"},
      {make(x2.add(x), {SosBlock{{}, {{x, q(1)}}}}), "certificate does not re-expand to the target; residual = x"},
      // x² = (x²)²/x²: a Reznick multiplier of power 1, p(0) = 0.
      {make(x2, {SosBlock{{}, {{x2, q(1)}}}}), std::nullopt},
      // x² + 1 against (x²)²: neither p = RHS nor p·(x²)^N = RHS.
      {make(x2.add(one), {SosBlock{{}, {{x2, q(1)}}}}),
       "certificate does not re-expand to the target; residual = -1*x^4 + x^2 + 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cert.verify(), c.failure);
}

// A weight of 1 is left out of the identity, a constraint becomes a hypothesis of the claim, and a
// Reznick multiplier is printed on the left.
TEST_F(Certificates, Texts) {
  const RatPoly x2 = x.mul(x);
  auto mult = make(x2, {SosBlock{{}, {{x2, q(1)}}}});
  EXPECT_EQ(mult.identity(), "(x^2) * (x^2) = (x^2)^2");
  auto sq = make(x2.add(x.scaled(q(2))).add(one), {SosBlock{{}, {{x.add(one), q(1)}}}});
  EXPECT_EQ(sq.claim(), "0 <= x^2 + 2*x + 1  for all real x");
  EXPECT_EQ(sq.identity(), "x^2 + 2*x + 1 = (x + 1)^2");
  auto weighted = make(x2.scaled(q(3, 4)), {SosBlock{{}, {{x, q(3, 4)}}}});
  EXPECT_EQ(weighted.identity(), "3/4*x^2 = 3/4*(x)^2");
  auto hand = make(x, {SosBlock{{0}, {{one, q(1)}}}}, {x});
  EXPECT_EQ(hand.claim(), "0 <= x  ==>  0 <= x");
  EXPECT_EQ(hand.identity(), "x = (x)*(1)^2");
  EXPECT_EQ(make(RatPoly(1), {SosBlock{}}).identity(), "0 = 0");
  // Counts 2 + 0 + 3 squares across the blocks, although this certificate does not add up to its
  // target.
  auto counted = make(RatPoly(1), {SosBlock{{}, {{x, q(1)}, {x, q(1)}}}, SosBlock{}, SosBlock{{}, {{x, q(1)}, {x, q(1)}, {x, q(1)}}}});
  EXPECT_EQ(counted.num_squares(), 5u);
}

TEST(GramSearch, BasisOrderGeneratorCountsAndKnownAnswers) {
  // Sorted by total degree, then lexicographically by exponent vector, so y comes before x.
  EXPECT_EQ(monomial_basis(2, 2), (std::vector<Exponents>{{0, 0}, {0, 1}, {1, 0}, {0, 2}, {1, 1}, {2, 0}}));
  EXPECT_EQ(monomial_basis(0, 3), std::vector<Exponents>{Exponents{}});
  // The number of monomials of degree at most 12 in 5 variables is C(17, 5) = 6188.
  EXPECT_EQ(monomial_basis_size(5, 12), 6188u);
  EXPECT_EQ(monomial_basis(3, 4).size(), monomial_basis_size(3, 4));
  // One generator per diagonal entry and two signs per pair and pattern: 10 + 2·9·45 = 820, and
  // below 15 + 2·1·105 = 225.
  EXPECT_EQ(dd_generator_count(10), 820u);  // all nine patterns
  EXPECT_EQ(dd_generator_count(15), 225u);  // only (1, 1)

  // x² − 2xy + y²: its Gram matrix is unique, so the one square is y − x.
  RatPoly p(2);
  p.add_term({2, 0}, q(1));
  p.add_term({1, 1}, q(-2));
  p.add_term({0, 2}, q(1));
  DdResult r = dd_search(p, 1);
  ASSERT_EQ(r.status, DdStatus::Found);
  ASSERT_EQ(r.squares.size(), 1u);
  EXPECT_EQ(poly_text(r.squares[0].q, {"x", "y"}), "-1*x + y");
  EXPECT_EQ(r.squares[0].sigma, q(1));
  // The zero polynomial is a success with no squares, not a failed search.
  EXPECT_TRUE(dd_search(RatPoly(2), 1).squares.empty());
  EXPECT_EQ(dd_search(RatPoly(2), 1).status, DdStatus::Found);

  // Five variables at degree 12 is far over the generator ceiling: refused
  // before anything is built.
  RatPoly big = sum_of_squares(5).pow(12);
  // With 6188 basis monomials even the single pattern (1, 1) would give 6188² = 38291344
  // generators.
  EXPECT_EQ(dd_search(big, 12).status, DdStatus::TooLarge);
}

TEST(Drivers, HandelmanProductsAndWitnessGrid) {
  EXPECT_EQ(handelman_products(2, 2),
            (std::vector<std::vector<std::uint64_t>>{{}, {0}, {1}, {0, 0}, {0, 1}, {1, 1}}));
  // Products are multisets of constraint indices, so they match monomials one to one: C(7, 3) = 35
  // on both sides.
  EXPECT_EQ(handelman_products(3, 4).size(), monomial_basis_size(3, 4));
  // x³: the third grid value −1 is the first negative point.
  RatPoly x3 = RatPoly::monomial(1, {3}, q(1));
  EXPECT_EQ(negative_witness(x3, {}, 1), (Point{q(-1)}));
  // x³ + 100 turns negative just below about -4.64, beyond the grid. No witness therefore does not
  // prove that a polynomial is nonnegative.
  EXPECT_EQ(negative_witness(x3.add(RatPoly::constant(1, q(100))), {}, 1), std::nullopt);
  // Ten variables: 3^10 points is over the grid limit, so none is tried.
  RatPoly neg = RatPoly::constant(10, q(-1));
  EXPECT_EQ(negative_witness(neg, {}, 10), std::nullopt);
  // Nine variables give 3^9 = 19683 points, which is still within the limit; ten give 59049.
  EXPECT_TRUE(negative_witness(RatPoly::constant(9, q(-1)), {}, 9).has_value());
  EXPECT_EQ(point_text({"x", "y"}, {q(1, 2), q(-3)}), "x = 1/2, y = -3");
  // The text starts with a line break, so it can be appended directly to a message.
  EXPECT_EQ(trace_text({"a", "b"}), "\n  - a\n  - b");
}

}  // namespace
