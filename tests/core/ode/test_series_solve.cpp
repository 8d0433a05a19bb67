// Power-series and Frobenius solutions: the recurrences, the exact residual,
// the logarithmic cases, the refusals, the expression builder and budgets.
// (SymPy checks every returned series against the equation in
// tests/python/test_series_solve.py.)
#include <gtest/gtest.h>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/ode/series_solve/series_solve.hpp"

namespace vantorel {
namespace {

using namespace series_solve;

BigRat q(std::int64_t n, std::int64_t d = 1) { return BigRat(BigInt::from_i64(n), BigInt::from_i64(d)); }
Coeffs qs(std::initializer_list<std::pair<std::int64_t, std::int64_t>> xs) {
  Coeffs out;
  for (auto [n, d] : xs) out.push_back(q(n, d));
  return out;
}

struct SeriesSolveTest : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x");
  ExprId n(std::int64_t v) { return p.integer_big(BigInt::from_i64(v)); }
  ExprId half() { return p.rational(1, 2); }
  Result<SeriesSolveResult> solve(ExprId pp, ExprId qq, ExprId rr, std::uint64_t order, ExprId x0 = {}) {
    return series_solve::series_solve(p, x, pp, qq, rr, x0 == ExprId{} ? n(0) : x0, order);
  }
  std::string code(const Result<SeriesSolveResult>& r) {
    if (r) return "ok";
    if (const auto* e = std::get_if<SeriesSolveError>(&r.error())) return std::string(e->code());
    return "budget";
  }
};

TEST_F(SeriesSolveTest, OrdinaryPointGivesTheTaylorCoefficientsOfCosAndSin) {
  auto r = solve(n(1), n(0), n(1), 6);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->regular_singular);
  EXPECT_EQ(r->order, 6u);
  ASSERT_EQ(r->solutions.size(), 2u);
  EXPECT_EQ(r->solutions[0].coeffs, qs({{1, 1}, {0, 1}, {-1, 2}, {0, 1}, {1, 24}, {0, 1}}));
  EXPECT_EQ(r->solutions[1].coeffs, qs({{0, 1}, {1, 1}, {0, 1}, {-1, 6}, {0, 1}, {1, 120}}));
  EXPECT_EQ(to_text(p, solution_expr(p, r->solutions[0], x, n(0), 6)),
            "(1 * (1 + (-1/2 * x^2) + (1/24 * x^4) + O(x^6)))");
}

TEST_F(SeriesSolveTest, SmallOrdersWorkAtOrderTwoAndTheExpressionKeepsTheRequest) {
  for (std::uint64_t order : {0u, 1u, 2u}) {
    auto r = solve(n(1), x, n(1), order);
    ASSERT_TRUE(r) << order;
    EXPECT_EQ(r->order, 2u);
    EXPECT_EQ(r->solutions[0].coeffs, qs({{1, 1}, {0, 1}}));
    EXPECT_EQ(r->solutions[1].coeffs, qs({{0, 1}, {1, 1}}));
  }
  auto r = solve(n(1), x, n(1), 1);
  EXPECT_EQ(to_text(p, solution_expr(p, r->solutions[0], x, n(0), 1)), "(1 * (1 + O(x^1)))");
  EXPECT_EQ(to_text(p, solution_expr(p, r->solutions[1], x, n(0), 0)), "(1 * (0 + O(x^0)))");
}

TEST_F(SeriesSolveTest, AnotherPointBuildsExpressionsInXMinusX0) {
  // y'' − x·y = 0 (Airy) about 1: y'' = (1 + t)·y.
  auto r = solve(n(1), n(0), p.mul({n(-1), x}), 4, n(1));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->solutions[0].coeffs, qs({{1, 1}, {0, 1}, {1, 2}, {1, 6}}));
  const std::string text = to_text(p, solution_expr(p, r->solutions[0], x, n(1), 4));
  EXPECT_EQ(text, "(1 * (1 + (1/2 * (x + (1 * -1))^2) + (1/6 * (x + (1 * -1))^3) + O((x + (1 * -1))^4)))");
}

TEST_F(SeriesSolveTest, RefusalsCarryTheirCodes) {
  const ExprId x2 = p.pow(x, n(2)), x3 = p.pow(x, n(3));
  const struct {
    ExprId pp, qq, rr;
    const char* code;
  } rows[] = {
      {n(0), n(1), n(1), "E-ODE-043"},                                      // p ≡ 0
      {n(1), p.pow(p.add({x, n(-1)}), n(-1)), n(1), "E-ODE-040"},           // q has a pole at 1 … about 1
      {x2, n(0), n(1), "E-ODE-042"},                                        // x²·y'' + y: D = −3
      {x3, n(0), n(1), "E-ODE-041"},                                        // x³·y'' + y: irregular
      {x2, x, n(-2), "E-ODE-042"},                                          // D = 8, not a square
  };
  for (const auto& row : rows) {
    const ExprId x0 = row.code == std::string("E-ODE-040") ? n(1) : n(0);
    EXPECT_EQ(code(solve(row.pp, row.qq, row.rr, 6, x0)), row.code) << to_text(p, row.qq);
  }
  // x²·y'' + y = 0: the roots (1 ± i√3)/2 are complex, not irrational.
  auto complex_roots = solve(x2, n(0), n(1), 6);
  ASSERT_FALSE(complex_roots);
  EXPECT_EQ(std::get<SeriesSolveError>(complex_roots.error()).message(),
            "series_solve: indicial roots that are not rational (irrational or complex) are not handled");
  auto r = solve(n(1), p.pow(p.add({x, n(-1)}), n(-1)), n(1), 6, n(1));
  const auto& e = std::get<SeriesSolveError>(r.error());
  EXPECT_TRUE(e.message().starts_with("series_solve: not analytic at x₀: ")) << e.message();
  // Analytic coefficients whose Taylor coefficients are not rational are not
  // called "not analytic": r = a, r = √2, and p = exp(1/x) about 1.
  const ExprId a = p.symbol("a", Domain::Real);
  const ExprId irrational[][4] = {{n(1), n(0), a, n(0)},
                                  {n(1), n(0), p.pow(n(2), p.rational(1, 2)), n(0)},
                                  {p.func(fn::exp, {p.pow(x, n(-1))}), n(0), n(1), n(1)}};
  for (const auto& row : irrational) {
    auto got = solve(row[0], row[1], row[2], 6, row[3]);
    EXPECT_EQ(code(got), "E-ODE-047") << to_text(p, row[2]);
  }
}

TEST_F(SeriesSolveTest, RegularSingularPoints) {
  // x·y'' + y' = 0: double root 0, y2 = ln(x).
  auto r = solve(x, n(1), n(0), 5);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->regular_singular);
  EXPECT_EQ(r->solutions[0].coeffs, qs({{1, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}));
  EXPECT_EQ(r->solutions[1].log_coeff, q(1));
  EXPECT_EQ(r->solutions[1].coeffs, Coeffs(5));
  EXPECT_NE(to_text(p, solution_expr(p, r->solutions[1], x, n(0), 3)).find("log(x)"), std::string::npos);
  // ln(x)·(1 + c_3·x³ + …): the remainder of the series at ln(x) is not
  // O(x³), so that series carries its own order term.
  EXPECT_EQ(to_text(p, solution_expr(p, r->solutions[1], x, n(0), 3)),
            "((1 * (0 + O(x^3))) + (1 * 1 * (1 + O(x^3)) * log(x)))");

  // 2x·y'' + y' + y = 0: exponents 1/2 and 0, both plain.
  r = solve(p.mul({n(2), x}), n(1), n(1), 5);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->solutions[0].exponent, q(1, 2));
  EXPECT_EQ(r->solutions[1].exponent, q(0));
  EXPECT_FALSE(r->solutions[1].log_coeff);

  // Bessel of order 1/2: roots ±1/2, gap 1, κ = 0.
  const ExprId x2 = p.pow(x, n(2));
  r = solve(x2, x, p.add({x2, p.rational(-1, 4)}), 6);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->solutions[0].exponent, q(1, 2));
  EXPECT_EQ(r->solutions[1].exponent, q(-1, 2));
  EXPECT_FALSE(r->solutions[1].log_coeff);

  // x·y'' − y = 0: roots 1 and 0, a logarithmic second solution; the
  // constant term of L[κ·ln(x)·y1 + 1] is κ − 1.
  r = solve(x, n(0), n(-1), 6);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->solutions[1].exponent, q(0));
  ASSERT_TRUE(r->solutions[1].log_coeff);
  EXPECT_EQ(*r->solutions[1].log_coeff, q(1));
}

TEST_F(SeriesSolveTest, TheResidualCheckRefusesAWrongCandidate) {
  const Coeffs one = {q(1)}, zero = {q(0)};
  SeriesSolution y{.exponent = q(0), .coeffs = qs({{1, 1}, {0, 1}, {-1, 3}})};  // cos would need −1/2: ρ_2 = 2·c_2 + c_0
  auto r = residual_check(one, zero, one, y, 3);
  ASSERT_FALSE(r);
  const auto& e = std::get<SeriesSolveError>(r.error());
  EXPECT_EQ(e.code(), "E-ODE-044");
  EXPECT_EQ(e.message(),
            "series_solve: candidate failed exact-residual check: residual coefficient at order 2 is 1/3 (exponent 0)");

  // x·y'' − y = 0 at the exponent 1: c = 1, 1/2, 1/12. Where p vanishes the
  // last coefficient reaches the residual only at order O, so a wrong one
  // must be caught there.
  const Coeffs px = qs({{0, 1}, {1, 1}}), minus_one = {q(-1)};
  SeriesSolution y1{.exponent = q(1), .coeffs = qs({{1, 1}, {1, 2}, {1, 12}})};
  EXPECT_TRUE(residual_check(px, zero, minus_one, y1, 3));
  y1.coeffs[2] = q(1, 5);
  r = residual_check(px, zero, minus_one, y1, 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<SeriesSolveError>(r.error()).message(),
            "series_solve: candidate failed exact-residual check: residual coefficient at order 3 is 7/10 (exponent 1)");
}

TEST_F(SeriesSolveTest, ADeclinedLogSolutionIsRaisedNotDropped) {
  // x·y'' − y = 0 needs a log term at the gap; with a vanishing first
  // solution the log term cannot cancel the obstruction.
  const Coeffs pp = qs({{0, 1}, {1, 1}}), qq = {q(0)}, rr = {q(-1)};
  auto y2 = integer_gap(pp, qq, rr, q(1), q(0), Coeffs(6), 6);
  ASSERT_FALSE(y2);
  const auto& e = std::get<SeriesSolveError>(y2.error());
  EXPECT_EQ(e.code(), "E-ODE-045");
  EXPECT_EQ(e.message(), "series_solve: second solution declined: indicial obstruction at bracket index 1 cannot be "
                         "resolved by a log term");
  SeriesSolution y1{.exponent = q(1), .coeffs = qs({{1, 1}, {1, 2}})};
  auto basis = frobenius_basis(pp, qq, rr, y1, std::move(y2), 2);
  ASSERT_FALSE(basis);
  EXPECT_EQ(std::get<SeriesSolveError>(basis.error()).code(), "E-ODE-045");
}

TEST_F(SeriesSolveTest, AStepBudgetStopsTheSolver) {
  budget::Scope scope(Budget{.max_steps = 20});
  auto r = solve(n(1), n(0), x, 400);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
}

}  // namespace
}  // namespace vantorel
