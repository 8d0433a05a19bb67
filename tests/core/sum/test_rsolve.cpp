// The recurrence reader's normalized shapes and the polynomial particular
// solutions, where only the engine's own interface shows them; the closed
// forms are checked end to end from Python against SymPy.
#include <gtest/gtest.h>

#include <vector>

#include "core/sum/rsolve/rsolve.hpp"

namespace vantorel::rsolve {
namespace {

BigRat q(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }
RatUniPoly P(const std::vector<BigRat>& c) { return RatUniPoly::trim(RatUniPoly{c}); }

TEST(Rsolve, ReaderNormalizesShiftsAndRightHandSide) {
  ExprPool pool;
  const ExprId n = pool.symbol("n");
  auto f = [&](long s) { return pool.func("f", {pool.add({n, pool.integer(static_cast<std::int32_t>(s))})}); };
  auto neg = [&](ExprId e) { return pool.mul({pool.integer(-1), e}); };
  struct Case {
    ExprId eq;
    std::vector<BigRat> coeffs;
    RatUniPoly rhs;
  };
  const std::vector<Case> cases = {
      {pool.add({f(2), neg(f(1)), neg(f(0))}), {q(1), q(-1), q(-1)}, {}},
      // The highest shift moves to f(n): n² becomes (n − 1)².
      {pool.add({f(1), pool.mul({pool.integer(-2), f(0)}), neg(pool.pow(n, pool.integer(2)))}),
       {q(1), q(-2)},
       P({q(1), q(-2), q(1)})},
      // Shift 0 never occurs: coefficient 0 in the middle.
      {pool.add({pool.mul({pool.integer(3), f(1)}), f(1), neg(f(-1))}), {q(4), q(0), q(-1)}, {}},
      {pool.add({f(1), neg(f(0)), neg(pool.mul({pool.rational(1, 2), n}))}), {q(1), q(-1)}, P({q(-1, 2), q(1, 2)})},
  };
  for (const Case& c : cases) {
    auto shape = read_recurrence(pool, c.eq, n, "f");
    ASSERT_TRUE(shape) << shape.error().message();
    EXPECT_EQ(shape->order, c.coeffs.size() - 1);
    EXPECT_EQ(shape->coeffs, c.coeffs);
    EXPECT_EQ(shape->rhs, c.rhs);
  }
}

TEST(Rsolve, ParticularSolutions) {
  struct Case {
    std::vector<BigRat> monic;
    RatUniPoly rhs;
    std::optional<RatUniPoly> y;
  };
  const RatUniPoly n = P({q(0), q(1)}), one = P({q(1)});
  RatUniPoly deg41, deg40;
  deg41.assign(42, q(0));
  deg41.back() = q(1);
  deg40.assign(41, q(0));
  deg40.back() = q(1);
  const std::vector<Case> cases = {
      {{q(1), q(-2)}, n, P({q(-2), q(-1)})},                // r = 2: y = −n − 2
      {{q(1), q(-1)}, n, P({q(0), q(1, 2), q(1, 2)})},      // r = 1: y = n/2 + n²/2
      {{q(1), q(-1)}, one, P({q(0), q(1)})},                // y = n
      {{q(1), q(-5), q(6)}, one, P({q(1, 2)})},             // roots 2 and 3
      {{q(1), q(-3), q(2)}, one, std::nullopt},             // root 1: every attempt singular
      {{q(1), q(-2)}, deg41, std::nullopt},                 // degree past the order-1 cap
      {{q(1), q(-1)}, deg40, std::nullopt},                 // resonant at degree 40
      {{q(1), q(-1), q(0), q(1)}, one, std::nullopt},       // order 3
  };
  for (const Case& c : cases) {
    auto y = particular_solution(c.monic.size() - 1, c.monic, c.rhs);
    ASSERT_EQ(y.has_value(), c.y.has_value()) << (y ? "" : y.error());
    if (y) EXPECT_EQ(*y, *c.y);
  }
  EXPECT_EQ(particular_solution(3, {q(1), q(0), q(0), q(1)}, one).error(), "non-homogeneous order > 2 is not implemented");
  EXPECT_EQ(particular_solution(2, {q(1), q(-3), q(2)}, one).error(), "particular solution (order 2) failed");
  EXPECT_EQ(particular_solution(1, {q(1), q(-2)}, deg41).error(), "particular solution (order 1) failed");
}

}  // namespace
}  // namespace vantorel::rsolve
