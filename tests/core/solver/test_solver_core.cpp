// The solver's building blocks where a fault would hide behind the Python
// tests: numerators with cleared denominators, the exponent range, complex
// balls and the per-thread cells.
#include <gtest/gtest.h>

#include <thread>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "core/solver/back_substitute.hpp"
#include "core/solver/components.hpp"
#include "core/solver/errors.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/rational.hpp"
#include "core/solver/verify.hpp"

namespace vantorel::solver {
namespace {

GbPoly poly(ExprPool& pool, ExprId e, const IdList& vars) { return *expr_to_gbpoly(pool, e, vars, vars.size()); }

TEST(RationalNumerators, ClearsDenominatorsAsTheTableSays) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  const IdList vars{x};
  const ExprId xm1 = pool.add({x, pool.integer(-1)});
  const ExprId inv = pool.pow(xm1, pool.integer(-1));
  const ExprId xp1 = pool.add({x, pool.integer(1)});
  struct Row {
    ExprId e;
    ExprId numerator, denominator, cleared;
  };
  const ExprId sq = pool.pow(xm1, pool.integer(2));
  const Row rows[] = {
      // x/(x−1) − 1/(x−1): nothing is cancelled.
      {pool.add({pool.mul({x, inv}), pool.mul({pool.integer(-1), inv})}), sq, sq, sq},
      {x, x, pool.integer(1), pool.integer(1)},
      {pool.pow(x, pool.integer(0)), pool.integer(1), pool.integer(1), pool.integer(1)},
      {pool.pow(pool.integer(0), pool.integer(0)), pool.integer(1), pool.integer(1), pool.integer(1)},
      // (x+1)^−2: the cleared product holds the base, not its square.
      {pool.pow(xp1, pool.integer(-2)), pool.integer(1), pool.pow(xp1, pool.integer(2)), xp1},
      {pool.float_(0.25, 53), pool.rational(1, 4), pool.integer(1), pool.integer(1)},
  };
  for (const Row& r : rows) {
    auto p = rational::equation_to_numerator(r.e, vars, 1, pool);
    ASSERT_TRUE(p) << r.e.raw;
    EXPECT_EQ(p->numerator, poly(pool, r.numerator, vars));
    EXPECT_EQ(p->denominator, poly(pool, r.denominator, vars));
    EXPECT_EQ(p->cleared, poly(pool, r.cleared, vars));
  }
  // NaN and the infinities are no coefficient: refused, not read as 0.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    const ExprId e = pool.add({pool.pow(x, pool.integer(2)), pool.float_(bad, 53)});
    EXPECT_FALSE(rational::equation_to_numerator(e, vars, 1, pool));
    EXPECT_FALSE(expr_to_gbpoly(pool, e, vars, 1));
  }
}

TEST(RationalNumerators, RefusalsAndTheUndefinedNote) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  const IdList vars{x};
  auto text = [&](ExprId e) {
    auto p = rational::equation_to_numerator(e, vars, 1, pool);
    EXPECT_FALSE(p);
    return p ? std::string() : p.error().message();
  };
  EXPECT_EQ(text(pool.pow(x, y)), "not a polynomial: symbolic or non-integer exponent");
  EXPECT_EQ(text(pool.pow(x, pool.rational(1, 2))), "not a polynomial: symbolic or non-integer exponent");
  EXPECT_EQ(text(pool.func(fn::sin, {x})), "not a polynomial: function 'sin' is not a polynomial");
  EXPECT_EQ(text(pool.symbol("z")), "not a polynomial: free symbol 'z' not in variable list");
  EXPECT_EQ(text(pool.pow(x, pool.integer_i64(4294967296))), "not a polynomial: integer exponent too large to expand");
  // 2^32 − 1 is in range, but (x²)^(2^31) and x^(2^31)·x^(2^31) leave 32 bits.
  EXPECT_TRUE(rational::equation_to_numerator(pool.pow(x, pool.integer_i64(4294967295)), vars, 1, pool));
  const ExprId big = pool.pow(x, pool.integer_i64(std::int64_t{1} << 31));
  EXPECT_EQ(text(pool.pow(pool.pow(x, pool.integer(2)), pool.integer_i64(std::int64_t{1} << 31))),
            "not a polynomial: integer exponent too large to expand");
  EXPECT_EQ(text(pool.mul({big, pool.pow(x, pool.integer_i64((std::int64_t{1} << 31) + 1))})),
            "not a polynomial: integer exponent too large to expand");
  EXPECT_EQ(text(pool.pow(pool.add({big, pool.integer(1)}), pool.integer(-3))),
            "not a polynomial: integer exponent too large to expand");
  EXPECT_FALSE(take_undefined_equation());
  EXPECT_EQ(text(pool.pow(pool.integer(0), pool.integer(-1))),
            "not a polynomial: equation is undefined everywhere: a denominator is identically zero");
  EXPECT_EQ(take_undefined_equation(), "a denominator is identically zero");
  EXPECT_FALSE(take_undefined_equation());
}

TEST(SolverCells, SideConditionsAreTakenOncePerThread) {
  ExprPool pool;
  const ExprId a = pool.symbol("a");
  EXPECT_TRUE(reset_side_conditions().empty());
  record_side_condition(a);
  record_side_condition(a);
  std::thread other([&] {
    EXPECT_TRUE(reset_side_conditions().empty());
    record_side_condition(pool.symbol("b"));
    EXPECT_EQ(reset_side_conditions().size(), 1u);
  });
  other.join();
  EXPECT_EQ(reset_side_conditions(), IdList{a});
  EXPECT_TRUE(reset_side_conditions().empty());
}

TEST(ComplexBalls, SquareRootsAndEvaluation) {
  ExprPool pool;
  // √(−4)/2 is i; a ball straddling 0 with zero imaginary part still has a root.
  const ExprId root = pool.mul({pool.func(fn::sqrt, {pool.integer(-4)}), pool.rational(1, 2)});
  BallCache cache;
  auto v = std::get<ComplexBall>(ball_eval(cache, root, pool));
  EXPECT_TRUE(v.re.contains_f64(0.0));
  EXPECT_TRUE(v.im.contains_f64(1.0) && !v.im.contains_f64(0.0));
  ComplexBall straddle{ArbBall::new_(0.0, 1e-3, kBallPrec), ArbBall::exact_si(0, kBallPrec)};
  EXPECT_TRUE(ball::complex_sqrt(straddle).has_value());
  // A symbol is not a number; a reciprocal of zero has no enclosure.
  EXPECT_EQ(std::get<BallEvalFailure>(ball_eval(cache, pool.symbol("p"), pool)), BallEvalFailure::Unsupported);
  EXPECT_EQ(std::get<BallEvalFailure>(ball_eval(cache, pool.pow(pool.integer(0), pool.integer(-1)), pool)),
            BallEvalFailure::Failed);
}

TEST(BackSubstitution, OutcomesOfSmallBases) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  const IdList vars{x, y};
  auto run = [&](std::initializer_list<ExprId> es, const IdList& vs) {
    std::vector<GbPoly> basis;
    for (ExprId e : es) basis.push_back(poly(pool, e, vs));
    return back_substitute(basis, vs, vs.size(), pool);
  };
  auto tuples = [](const SolveResult<BackSubstitution>& r) {
    return std::get<BackSubstitution::Tuples>(r->value).tuples.size();
  };
  const ExprId m1 = pool.integer(-1);
  // {y − 1, x² − y}: two tuples; {x² − 2x + 1}: one; {x² + 1}: two complex.
  EXPECT_EQ(tuples(run({pool.add({y, m1}), pool.add({pool.pow(x, pool.integer(2)), pool.mul({m1, y})})}, vars)), 2u);
  EXPECT_EQ(tuples(run({pool.add({pool.pow(x, pool.integer(2)), pool.mul({pool.integer(-2), x}), pool.integer(1)})},
                       {x})),
            1u);
  EXPECT_EQ(tuples(run({pool.add({pool.pow(x, pool.integer(2)), pool.integer(1)})}, {x})), 2u);
  // {x·y − 1}: nothing has one unknown left. {x·y − y, y² − y}: a line.
  auto r = run({pool.add({pool.mul({x, y}), m1})}, vars);
  EXPECT_TRUE(std::holds_alternative<BackSubstitution::NotTriangular>(r->value));
  r = run({pool.add({pool.mul({x, y}), pool.mul({m1, y})}), pool.add({pool.pow(y, pool.integer(2)), pool.mul({m1, y})})},
          vars);
  EXPECT_TRUE(std::holds_alternative<BackSubstitution::NotTriangular>(r->value));
  // {x³ − 2}: degree 3 is refused.
  r = run({pool.add({pool.pow(x, pool.integer(3)), pool.integer(-2)})}, {x});
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<SolverError>(r.error()).message(),
            "back-substitution requires solving a degree-3 univariate polynomial (only degree ≤ 2 is currently "
            "supported)");
}

// The split keeps the branch where a pivot's initial vanishes, and the zero
// count sees distinct points (a double root once) off the denominators.
TEST(Components, SplitAndDistinctZeros) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  const IdList vars{x, y};
  const ExprId m1 = pool.integer(-1), two = pool.integer(2);
  auto gb = [&](std::initializer_list<ExprId> es) {
    std::vector<GbPoly> gens;
    for (ExprId e : es) gens.push_back(poly(pool, e, vars));
    return *buchberger::groebner_basis(gens, MonomialOrder::Lex);
  };
  // y·(x + 2) = 0, x² + y − 1 = 0: (−2, −3), (±1, 0).
  const auto g = gb({pool.mul({y, pool.add({x, two})}), pool.add({pool.pow(x, two), y, m1})});
  auto parts = components::split(g, 2, true);
  ASSERT_TRUE(parts && *parts);
  std::size_t tuples = 0;
  for (const auto& b : **parts) tuples += (*chain_substitute(b, vars, 2, pool))->size();
  EXPECT_EQ(tuples, 3u);
  EXPECT_EQ(**components::distinct_zeros(g, nullptr), 3u);
  // The zeros where x + 1 vanishes: one of the three.
  const GbPoly h = poly(pool, pool.add({x, pool.integer(1)}), vars);
  EXPECT_EQ(**components::distinct_zeros(g, &h), 1u);
  // x² = 0, y = 1: a double point counts once; x·y − 1 alone is a curve.
  EXPECT_EQ(**components::distinct_zeros(gb({pool.pow(x, two), pool.add({y, m1})}), nullptr), 1u);
  EXPECT_FALSE(*components::distinct_zeros(gb({pool.add({pool.mul({x, y}), m1})}), nullptr));
  // (x·y) : y^∞ = (x).
  const auto sat = *components::saturate(gb({pool.mul({x, y})}), poly(pool, y, vars));
  ASSERT_EQ(sat.size(), 1u);
  EXPECT_EQ(sat[0], poly(pool, x, vars));
}

}  // namespace
}  // namespace vantorel::solver
