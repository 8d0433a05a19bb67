// The two-variable limit: the continuity route, the path family, the polar
// confirmation and the evaluator.
#include <gtest/gtest.h>

#include <cmath>

#include "core/calculus/limits/multilimit.hpp"
#include "core/jit/interp.hpp"

namespace vantorel::multilimit {
namespace {

struct MultiLimit : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x");
  ExprId y = pool.symbol("y");
  ExprId zero = pool.integer(0);
  ExprId n(int k) { return pool.integer(k); }
  ExprId sq(ExprId e) { return pool.pow(e, n(2)); }
  ExprId inv(ExprId e) { return pool.pow(e, n(-1)); }
  std::optional<double> value_of(const MultiLimitResult& r) {
    if (const auto* v = std::get_if<Value>(&r)) return jit::eval_f64(v->value, {}, pool);
    return std::nullopt;
  }
};

TEST_F(MultiLimit, PathsThatDisagree) {
  struct Case {
    ExprId f;
    const char* path_b;
    double value_b;
  };
  const std::vector<Case> cases = {
      // x·y/(x² + y²): the axis gives 0, the diagonal 1/2.
      {pool.mul({x, y, inv(pool.add({sq(x), sq(y)}))}), "v = u", 0.5},
      // x²·y/(x⁴ + y²): every line gives 0, the parabola 1/2.
      {pool.mul({sq(x), y, inv(pool.add({pool.pow(x, n(4)), sq(y)}))}), "v = u²", 0.5},
  };
  for (const auto& c : cases) {
    const auto r = multilimit(c.f, x, y, zero, zero, pool);
    const auto* dne = std::get_if<Dne>(&r);
    ASSERT_NE(dne, nullptr);
    EXPECT_EQ(dne->path_a.description, "v = 0 (the u-axis)");
    EXPECT_EQ(dne->path_a.value_numeric, 0.0);
    EXPECT_EQ(dne->path_b.description, c.path_b);
    EXPECT_DOUBLE_EQ(dne->path_b.value_numeric, c.value_b);
    EXPECT_EQ(jit::eval_f64(dne->path_b.value, {}, pool), c.value_b);
  }
}

TEST_F(MultiLimit, ValuesAndUndecided) {
  struct Case {
    ExprId f, a, b;
    std::optional<double> value;  // nullopt: undecided
  };
  const std::vector<Case> cases = {
      // Continuity, read off the expression.
      {pool.add({pool.func("cos", {x}), pool.func("cos", {y})}), zero, zero, 2.0},
      {pool.add({x, y}), n(1), n(2), 3.0},
      // x²y²/(x² + y²): all paths 0, and |f| ≤ r² since x² + y² = r².
      {pool.mul({sq(x), sq(y), inv(pool.add({sq(x), sq(y)}))}), zero, zero, 0.0},
      // sin(x) + y is continuous: its value by substitution.
      {pool.add({pool.func("sin", {x}), y}), zero, zero, 0.0},
      // x²y/(x² − y): every path of the family gives 0, yet along
      // y = x² − x⁴ the function tends to 1; agreeing paths prove nothing.
      {pool.mul({sq(x), y, inv(pool.add({sq(x), pool.mul({n(-1), y})}))}), zero, zero, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = multilimit(c.f, x, y, c.a, c.b, pool);
    if (c.value) {
      ASSERT_TRUE(std::holds_alternative<Value>(r));
      EXPECT_NEAR(*value_of(r), *c.value, 1e-12);
    } else {
      EXPECT_TRUE(std::holds_alternative<Undecided>(r));
    }
  }
  EXPECT_TRUE(std::holds_alternative<Undecided>(multilimit(x, x, x, zero, zero, pool)));
}

TEST_F(MultiLimit, Helpers) {
  const ExprId u = pool.symbol(kShiftU), v = pool.symbol(kShiftV);
  const ExprId g = pool.mul({u, pool.func("atan2", {v, u}), pool.pow(pool.symbol("e"), n(1)), pool.rational(1, 2)});
  EXPECT_NEAR(*eval_at(g, u, v, pool, 1.0, 1.0), std::atan(1.0) * std::exp(1.0) / 2, 1e-15);
  EXPECT_FALSE(eval_at(pool.add({u, pool.symbol("z")}), u, v, pool, 1, 1));
  EXPECT_FALSE(eval_at(pool.func("gamma", {u}), u, v, pool, 1, 1));
  EXPECT_TRUE(std::isnan(*eval_at(pool.func("log", {u}), u, v, pool, -1, 0)));

  const auto [num, den] = split_fraction(pool.mul({u, inv(v), pool.pow(pool.add({u, v}), n(-2))}), pool);
  EXPECT_EQ(*eval_at(num, u, v, pool, 2, 3), 2.0);
  EXPECT_NEAR(*eval_at(den, u, v, pool, 2, 3), 3 * 25, 1e-12);
  EXPECT_EQ(split_fraction(u, pool).second, pool.integer(1));

  EXPECT_TRUE(contains(pool.func("sin", {pool.pow(u, n(2))}), u, pool));
  EXPECT_FALSE(contains(pool.func("sin", {v}), u, pool));

  const auto family = path_family(pool.add({u, v}), u, v, pool);
  ASSERT_EQ(family.size(), 10u);
  EXPECT_EQ(family[9].description, "u = v³");
  EXPECT_EQ(family[8].param(0.5), (std::pair<double, double>{0.25, 0.5}));
  // Along u = 0 the restriction is v alone; along v = 0, u alone.
  EXPECT_EQ(family[1].restricted, v);
  EXPECT_EQ(family[0].restricted, u);
}

}  // namespace
}  // namespace vantorel::multilimit
