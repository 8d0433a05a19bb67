// Multi-index telescoping below its Python surface: the sparse polynomials'
// edge cases, the shift quotients' limits, the budget stop of the search,
// and the cyclotomic helpers of the root-of-unity specialisation.
#include <gtest/gtest.h>

#include "core/holonomic/qzeil/cyclotomic.hpp"
#include "core/holonomic/telescoping2d/telescoping2d.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::telescoping2d {
namespace {

BigRat r(long a, long b = 1) { return BigRat(BigInt(a), BigInt(b)); }
using P = SparseRatPoly;
using Fr = SparseRatFrac;

TEST(SparsePoly, EdgeCases) {
  const P zero;
  // P(2) is the zero polynomial in two variables, and its power 0 is 1, as for the other types.
  EXPECT_EQ(P(2).pow(0), P::constant(2, r(1)));
  const P n = P::variable(2, 0);
  EXPECT_EQ(n.pow(0), P::constant(2, r(1)));
  // Terms that cancel must not stay behind with coefficient 0, or n − n would not count as zero.
  EXPECT_TRUE(n.add(n.neg()).is_zero());
  EXPECT_EQ(zero.shift(0, 3), zero);
  EXPECT_EQ(n.shift(0, 0), n);
  // The zero polynomial counts as the constant 0, although the default-made one was given no
  // number of variables. A polynomial that contains n, such as 3n, has no constant value.
  EXPECT_EQ(*zero.constant_value(), r(0));
  EXPECT_FALSE(n.scaled(r(3)).constant_value());
  EXPECT_EQ(*P::constant(3, r(5)).constant_value(), r(5));
  // (n + 1)^2 shifted by −1 is n^2.
  const P n1 = n.add(P::constant(2, r(1)));
  EXPECT_EQ(n1.mul(n1).shift(0, -1), n.mul(n));
  // Equality is that of the values, not of the stored parts: 1/2 equals 2/4, and n/n equals 1.
  EXPECT_TRUE(Fr::equals(Fr::constant(r(1, 2), 2), Fr{P::constant(2, r(2)), P::constant(2, r(4))}));
  EXPECT_TRUE(Fr::equals(Fr{n, n}, Fr::one(2)));
  // Reciprocal, quotient and negative power each refuse a zero divisor by returning no value.
  EXPECT_FALSE(Fr::recip(Fr::constant(r(0), 2)));
  EXPECT_FALSE(Fr::div(Fr::one(2), Fr::constant(r(0), 2)));
  EXPECT_FALSE(Fr::pow(Fr::constant(r(0), 2), -1));
}

TEST(SparsePoly, ToExpr) {
  ExprPool pool;
  const ExprId n = pool.symbol("n"), x = pool.symbol("x");
  EXPECT_EQ(poly_expr(P::constant(2, r(1)), pool, n, {x}), pool.integer(1));
  // Variable 0 stands for n, and the list supplies the symbols of the variables after it. Both
  // sides are compared as printed text.
  EXPECT_EQ(to_text(pool, poly_expr(P::variable(2, 0).neg(), pool, n, {x})), to_text(pool, pool.mul({pool.integer(-1), n})));
  // A denominator of 1 leaves no trace, so the result is the very node n and not a quotient.
  EXPECT_EQ(Fr::to_expr(Fr{P::variable(2, 0), P::constant(2, r(1))}, pool, n, {x}), n);
}

TEST(Term, ShiftRatioLimits) {
  ExprPool pool;
  const ExprId n = pool.symbol("n"), k = pool.symbol("k");
  auto big = parse_term(pool.func("gamma", {pool.mul({pool.integer(600), k})}), n, {k}, pool, 0);
  ASSERT_TRUE(big);
  // Variable 1 is k. Moving it by 1 moves the gamma argument by 600, which is refused; a
  // coefficient of 512 is still accepted.
  auto refused = shift_ratio(*big, 1, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "E-HOLO-041");
  auto edge = parse_term(pool.func("gamma", {pool.mul({pool.integer(512), k})}), n, {k}, pool, 0);
  ASSERT_TRUE(edge && shift_ratio(*edge, 1, 1));
  auto w = parse_term(pool.pow(pool.integer(2), n), n, {k}, pool, 0);
  ASSERT_TRUE(w);
  // Variable 0 is n, and the amount may be negative: 2^(n−1)/2^n = 1/2.
  auto back = shift_ratio(*w, 0, -1);
  ASSERT_TRUE(back);
  EXPECT_TRUE(Fr::equals(*back, Fr::constant(r(1, 2), 2)));
  MdHyperTerm zero = MdHyperTerm::unit(1);
  zero.rat = Fr::constant(r(0), 2);
  // A shift by 0 has the ratio 1 even for the zero term, where an actual quotient would be 0/0.
  auto one = shift_ratio(zero, 1, 0);
  ASSERT_TRUE(one);
  EXPECT_TRUE(Fr::equals(*one, Fr::one(2)));
}

TEST(Search, StepLimitIsABudgetStopInTheTripSlot) {
  budget::take_pending_error();
  ExprPool pool;
  const ExprId n = pool.symbol("n"), j = pool.symbol("j"), k = pool.symbol("k");
  const ExprId term = pool.mul({pool.func("binomial", {pool.add({j, k}), j}), pool.func("binomial", {n, pool.add({j, k})})});
  // The initial error is a placeholder, declared outside the block so that the result can be
  // examined after the budget's scope has closed.
  TResult<MdCertificate> got = std::unexpected(Telescoping2dError::invalid_input(""));
  {
    const budget::Scope scope(budget::Budget{.max_steps = 5});
    got = telescope_md(term, n, {j, k}, pool, {2, 2, 3});
  }
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), "E-HOLO-041");
  // The search's own error names the budget stop at the end of its message, while the stop itself
  // waits in the pending slot.
  EXPECT_TRUE(got.error().message().ends_with("[E-BUDGET-002]"));
  auto stop = budget::take_pending_error();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->code(), "E-BUDGET-002");
  // The arguments are the same as under the budget, so the step limit alone caused the stop. The
  // terms with j + k = m add up to 2^m · binomial(n, m), the whole sum is 3^n, and a recurrence of
  // order 1 is therefore enough.
  auto ok = telescope_md(term, n, {j, k}, pool, {2, 2, 3});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->order, 1u);
}

TEST(Cyclotomic, ValuationsAndImages) {
  using namespace cyclotomic;
  const CyclotomicModulus m2 = modulus(2);  // q + 1
  RatUniPoly q2;  // (q + 1)^2 · (q − 1)
  q2 = {r(-1), r(-1), r(1), r(1)};
  const UniRatFn f = UniRatFn::reduce(q2, RatUniPoly::constant(r(1)));
  // The valuation counts how often q + 1 divides the value. At 2 the image modulo q + 1 is zero;
  // at −1 the value has a pole there and no image exists.
  EXPECT_EQ(*valuation(m2, f), 2);
  EXPECT_TRUE(reduce(m2, f)->is_zero());
  const UniRatFn pole = *UniRatFn::div(UniRatFn::one(), UniRatFn::reduce(m2.phi, RatUniPoly::constant(r(1))));
  EXPECT_EQ(*valuation(m2, pole), -1);
  EXPECT_FALSE(reduce(m2, pole));
  // Zero is divisible by every power of q + 1, so it has no finite valuation and none is returned.
  EXPECT_FALSE(valuation(m2, UniRatFn::zero()));
  // At q = 1 every value is its evaluation: (q^2 + 1)/(q + 2) ↦ 2/3.
  RatUniPoly num, den;
  num = {r(1), r(0), r(1)};
  den = {r(2), r(1)};
  EXPECT_EQ(*reduce(modulus(1), UniRatFn::reduce(num, den)), RatUniPoly::constant(r(2, 3)));
  // Index 0 is accepted and gives the same polynomial as index 1.
  EXPECT_EQ(cyclotomic_polynomial(0), cyclotomic_polynomial(1));
}

}  // namespace
}  // namespace vantorel::telescoping2d
