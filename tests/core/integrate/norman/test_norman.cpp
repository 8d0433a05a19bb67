// The sparse solver's tables, the ring element operations and the ring's
// declines, checked on small exact cases.
#include <gtest/gtest.h>

#include "core/integrate/norman/ansatz.hpp"
#include "core/integrate/norman/ring.hpp"
#include "core/integrate/norman/solve.hpp"

namespace vantorel::norman {
namespace {

// Exercises the sparse linear solver on hand-checked systems, then the exp/log ring, with exact
// arithmetic so that results compare for equality. Most ring tests share one tower over x and
// exp(x): expressions enter through to_element and are compared with monomials, whose exponent
// lists hold the power of x first and that of the exponential second. Refusals come back as typed
// errors and are checked by kind or by exact text.
BigRat r(long n, long d = 1) { return BigRat(BigInt::from_i64(n), BigInt::from_i64(d)); }

SparseEquation eq(std::vector<std::pair<std::size_t, long>> entries, long rhs) {
  SparseEquation e;
  for (auto [c, v] : entries) e.entries.emplace_back(c, r(v));
  e.rhs = r(rhs);
  return e;
}

// Call it on a failed result only; std::get throws if the error holds another type.
NormanError::Kind decline(const Result<std::vector<BigRat>>& res) {
  return std::get<NormanError>(res.error()).kind;
}

TEST(NormanSolver, SmallSystems) {
  // With no equations all 3 columns are free, and a free column is set to 0.
  auto empty = solve_linear_system({{}, 3});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (std::vector<BigRat>{r(0), r(0), r(0)}));

  auto bad = solve_linear_system({{eq({}, 3)}, 1});
  EXPECT_EQ(decline(bad), NormanError::Kind::AnsatzDidNotClose);

  auto pair = solve_linear_system({{eq({{0, 1}, {1, 1}}, 1), eq({{0, 1}, {1, 1}}, 2)}, 2});
  EXPECT_EQ(decline(pair), NormanError::Kind::AnsatzDidNotClose);

  // 2·x1 = 4 fixes column 1 alone; column 0 occurs in no equation and stays 0.
  auto free_col = solve_linear_system({{eq({{1, 2}}, 4)}, 2});
  ASSERT_TRUE(free_col);
  EXPECT_EQ(*free_col, (std::vector<BigRat>{r(0), r(2)}));

  // x0 + 2 x1 = 5, 3 x0 - x1 = 1 → (1, 2)
  auto two = solve_linear_system({{eq({{0, 1}, {1, 2}}, 5), eq({{0, 3}, {1, -1}}, 1)}, 2});
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (std::vector<BigRat>{r(1), r(2)}));
}

TEST(NormanSolver, StoredEntryCap) {
  for (std::size_t total : {kMaxStoredEntries, kMaxStoredEntries + 1}) {
    LinearSystem sys;
    sys.column_count = total;
    // Each row holds one entry in its own column, so the stored entries number exactly total. The
    // system itself is solvable by zeros, which leaves the cap as the only reason to fail; total
    // equal to the cap still passes.
    for (std::size_t c = 0; c < total; ++c) sys.equations.push_back(eq({{c, 1}}, 0));
    auto res = solve_linear_system(sys);
    EXPECT_EQ(res.has_value(), total == kMaxStoredEntries) << total;
    if (!res) EXPECT_EQ(decline(res), NormanError::Kind::SolverGaveUp);
  }
}

struct RingFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x");
  ExprId ex = pool.func("exp", {x});
  // Members initialise in declaration order, so pool, x and ex must stay above ring, which is
  // built from them. The sum x + exp(x) makes both of them generators, at positions 0 and 1.
  NormanRing ring = *build_ring(pool.add({x, ex}), x, pool);
  MultiPoly mono(Exponents e) { return ring.monomial(std::move(e)); }
};

TEST_F(RingFixture, PowersAndTheirCap) {
  const Element t = ring.from_poly(mono({1}));
  EXPECT_TRUE(ring.pow(t, 64));
  EXPECT_TRUE(ring.pow(t, -64));
  for (std::int64_t n : {65, -65}) {
    auto p = ring.pow(t, n);
    ASSERT_FALSE(p);
    EXPECT_EQ(std::get<NormanError>(p.error()).fmt(), "exponent magnitude exceeded the size cap");
  }
  const Element zero = RationalFunction::from_integer(0, ring.generators);
  EXPECT_EQ(*ring.pow(zero, 0), ring.one());
  EXPECT_EQ(std::get<NormanError>(ring.pow(zero, -1).error()).kind, NormanError::Kind::ExactArithmeticFailed);
}

TEST_F(RingFixture, DerivationAndPolynomialOperations) {
  EXPECT_TRUE(ring.derivation_numerator(mono({})).is_zero());
  // The derivative is returned as a numerator over the common denominator ring.den, so Dx = 1
  // shows up as den itself.
  EXPECT_EQ(ring.derivation_numerator(mono({1})), ring.den);
  // D(exp(x)) = exp(x)
  EXPECT_EQ(ring.derivation_numerator(mono({0, 1})), MultiPoly::mul(mono({0, 1}), ring.den));
  EXPECT_EQ(partial_derivative(mono({2, 1}), 1), mono({2}));
  EXPECT_TRUE(mul_monomial(mono({1}), {0, 2}, BigInt::from_i64(0)).is_zero());
  EXPECT_EQ(mul_monomial(mono({1}), {0, 2}, BigInt::from_i64(1)), mono({1, 2}));
  EXPECT_EQ(*poly_lcm(mono({}), mono({1, 1})), mono({1, 1}));
  EXPECT_EQ(*poly_lcm(mono({1}), mono({1})), mono({1}));
  EXPECT_EQ(*poly_lcm(mono({1}), mono({1, 1})), mono({1, 1}));
}

TEST_F(RingFixture, ExponentialsThroughTheLattice) {
  // 2x is twice the lattice basis x, so exp(2x) is the square of the exponential generator. x/2 is
  // no integer multiple of x, and exp(x/2) is refused rather than added as a new generator.
  EXPECT_EQ(*ring.to_element(pool.func("exp", {pool.mul({pool.integer(2), x})}), pool), ring.from_poly(mono({0, 2})));
  auto half = ring.to_element(pool.func("exp", {pool.mul({pool.rational(1, 2), x})}), pool);
  EXPECT_EQ(std::get<NormanError>(half.error()).fmt(),
            "generators are not certifiably independent: exponential argument falls outside the reduced lattice");
  EXPECT_EQ(*ring.to_element(pool.func("exp", {pool.integer(0)}), pool), ring.one());
}

TEST(NormanRing, Declines) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  const auto log = [&](ExprId u) { return pool.func("log", {u}); };
  const auto text = [&](ExprId f) { return std::get<NormanError>(build_ring(f, x, pool).error()).fmt(); };
  EXPECT_EQ(text(pool.func("sin", {x})), "integrand is outside the exp/log ring: `sin` is outside the exp/log ring");
  EXPECT_EQ(text(pool.mul({x, pool.symbol("y")})),
            "integrand is outside the exp/log ring: free symbol `y` is outside the exp/log ring");
  EXPECT_EQ(text(pool.pow(x, pool.rational(1, 2))),
            "integrand is outside the exp/log ring: non-integer exponent (radical or symbolic power)");
  const std::string dependent =
      "generators are not certifiably independent: the tower's logarithm arguments are multiplicatively dependent "
      "modulo constants";
  // x² is a power of x, so the two logarithm arguments are multiplicatively dependent. The
  // constant argument of log(2) is already trivial modulo constants.
  EXPECT_EQ(text(pool.add({log(x), log(pool.pow(x, pool.integer(2)))})), dependent);
  EXPECT_EQ(text(log(pool.integer(2))), dependent);
  EXPECT_EQ(text(pool.func("exp", {log(x)})),
            "generators are not certifiably independent: an exponential argument is a ℚ-combination of the tower's "
            "logarithms");
  IdList logs;
  // The arguments x + 1 to x + 7 are pairwise coprime, so the logarithms are independent and only
  // their number causes the refusal.
  for (int k = 1; k <= 7; ++k) logs.push_back(log(pool.add({x, pool.integer(k)})));
  EXPECT_EQ(text(pool.add(logs)), "generator count exceeded the size cap");
  IdList exps;
  for (int k = 1; k <= 17; ++k) exps.push_back(pool.func("exp", {pool.pow(x, pool.integer(k))}));
  EXPECT_EQ(text(pool.add(exps)), "exponential atom count exceeded the size cap");
}

TEST(NormanRing, LatticeOfSharedExponentials) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  const ExprId a = pool.func("exp", {pool.mul({pool.rational(1, 2), x})});
  const ExprId b = pool.func("exp", {pool.mul({pool.rational(1, 3), x})});
  auto ring = build_ring(pool.add({a, b}), x, pool);
  ASSERT_TRUE(ring);
  // 1/2 and 1/3 are 3 and 2 times 1/6, so the single generator t = exp(x/6) serves both
  // exponentials: a = t³ and b = t². With x that makes two generators.
  EXPECT_EQ(ring->generators.size(), 2u);
  EXPECT_EQ(*ring->to_element(a, pool), ring->from_poly(ring->monomial({0, 3})));
  EXPECT_EQ(*ring->to_element(b, pool), ring->from_poly(ring->monomial({0, 2})));
}

}  // namespace
}  // namespace vantorel::norman
