// QPoly arithmetic (against SymPy over QQ), the expression conversions, the
// constant evaluators, the degree caps and the zero-divisor stop.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/qpoly.hpp"
#include "test_values.hpp"

using namespace vantorel;

namespace {

using vantorel::testing::q;
using vantorel::testing::qs;
// Coefficients ascend from the constant term, so {"-7", "1/2", "3"} is 3x² + x/2 − 7. Trailing
// zeros are kept as written, which lets the tests pass in untrimmed polynomials.
QPoly qp(std::initializer_list<const char*> cs) {
  QPoly out;
  for (const char* c : cs) out.push_back(qs(c));
  return out;
}

// Lists, not vectors: the table is constant data instead of a static
// initialiser that costs more to compile than the rest of the file.
struct Row {
  // g is the gcd of p and q; quo and rem are the quotient and remainder of p divided by q.
  std::initializer_list<const char*> p, q, g, quo, rem;
};
constexpr Row kReference[] = {
#include "data/qpoly_reference.inc"
};

// Members are initialised in declaration order, so pool has to stay above x and y, which are
// created in it. Each test gets a fresh pool.
struct QPolyFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x"), y = pool.symbol("y");
  ExprId i(long v) { return pool.integer_i64(v); }
  ExprId r(int n, int d) { return pool.rational(n, d); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId add(IdList t) { return pool.add(std::move(t)); }
  ExprId mul(IdList t) { return pool.mul(std::move(t)); }
  ExprId neg(ExprId e) { return mul({i(-1), e}); }
};

}  // namespace

// Zero has one result form, the empty vector: sums that cancel and inputs made of zeros alone must
// both come back as QPoly{}.
TEST(QPoly, ArithmeticTable) {
  EXPECT_EQ(QPoly::add(qp({"1", "2"}), qp({"-1", "-2"})), QPoly{});
  EXPECT_EQ(QPoly::add(qp({"0", "0"}), QPoly{}), QPoly{});
  EXPECT_EQ(QPoly::sub(qp({"1/3", "0", "5"}), qp({"1/3", "0", "5"})), QPoly{});
  EXPECT_EQ(QPoly::mul(QPoly{}, qp({"1", "1"})), QPoly{});
  EXPECT_EQ(QPoly::mul(qp({"0"}), qp({"1", "1"})), QPoly{});
  EXPECT_EQ(QPoly::mul(qp({"1", "1"}), qp({"-1", "1"})), qp({"-1", "0", "1"}));
  EXPECT_EQ(QPoly::scale(qp({"1", "2"}), q(0L)), QPoly{});
  EXPECT_EQ(QPoly::scale(qp({"1", "2"}), qs("1/2")), qp({"1/2", "1"}));
  EXPECT_EQ(QPoly::monic(QPoly{}), QPoly{});
  EXPECT_EQ(QPoly::monic(qp({"2", "4"})), qp({"1/2", "1"}));
  // The leading coefficient is the highest nonzero one: {3, 0} is the constant 3, so the zero on
  // top is dropped before the division by 3.
  EXPECT_EQ(QPoly::monic(qp({"3", "0"})), qp({"1"}));
  // Degree is the index of the highest nonzero coefficient, or −1 when there is none, whatever the
  // length of the vector.
  EXPECT_EQ(QPoly::degree(qp({"0", "0"})), -1);
  EXPECT_EQ(QPoly::degree(qp({"0", "3", "0"})), 1);
  EXPECT_EQ(QPoly::trim(qp({"0", "3", "0"})), qp({"0", "3"}));
}

TEST(QPoly, DivisionAndGcdTable) {
  using P = std::pair<QPoly, QPoly>;
  // x² + 1 = (x − 1)(x + 1) + 2. In the next check the dividend has the lower degree, so it is
  // returned whole as the remainder.
  EXPECT_EQ(QPoly::div_rem(qp({"1", "0", "1"}), qp({"1", "1"})), P(qp({"-1", "1"}), qp({"2"})));
  EXPECT_EQ(QPoly::div_rem(qp({"1"}), qp({"0", "1"})), P(QPoly{}, qp({"1"})));
  EXPECT_EQ(QPoly::div_rem(QPoly{}, qp({"0", "1"})), P(QPoly{}, QPoly{}));
  // A gcd is returned monic, and gcd(0, 0) is 0 as there is nothing to normalise. Nonzero
  // constants are units over ℚ, so gcd(3, 5) is 1.
  EXPECT_EQ(QPoly::gcd(QPoly{}, QPoly{}), QPoly{});
  EXPECT_EQ(QPoly::gcd(qp({"2", "2"}), QPoly{}), qp({"1", "1"}));
  EXPECT_EQ(QPoly::gcd(qp({"-1", "0", "1"}), qp({"1", "1"})), qp({"1", "1"}));
  EXPECT_EQ(QPoly::gcd(qp({"3"}), qp({"5"})), qp({"1"}));
  EXPECT_EQ(QPoly::gcd(qp({"1/2", "1/2"}), qp({"1", "1"})), qp({"1", "1"}));
}

// A zero divisor has no leading coefficient: the call stops with a panic
// (which the bindings turn into a Python exception), never reads past a vector.
TEST(QPoly, DivisionByZeroPanics) {
  // Zero arrives empty and as stored zeros; a test for an empty divisor alone would miss the last
  // two.
  for (const QPoly& zero : {QPoly{}, qp({"0"}), qp({"0", "0"})}) {
    try {
      QPoly::div_rem(qp({"1", "1"}), zero);
      ADD_FAILURE() << "no panic";
    } catch (const Panic& e) {
      EXPECT_EQ(e.message(), "division by zero");
    }
  }
}

TEST(QPoly, AgreesWithSympyOverQQ) {
  for (const Row& row : kReference) {
    const QPoly p = qp(row.p), d = qp(row.q);
    EXPECT_EQ(QPoly::gcd(p, d), qp(row.g));
    const auto [quo, rem] = QPoly::div_rem(p, d);
    EXPECT_EQ(quo, qp(row.quo));
    EXPECT_EQ(rem, qp(row.rem));
    // The identity quo·d + rem = p holds independently of the table's numbers. p is trimmed since
    // a row may carry zeros at the top, which a sum does not return.
    EXPECT_EQ(QPoly::add(QPoly::mul(quo, d), rem), QPoly::trim(p));
  }
}

TEST(QPoly, PowerAndIntegerImage) {
  const QPoly p = qp({"1/2", "1/3"});
  QPoly repeated = qp({"1"});
  // Seven plain multiplications give the value that pow has to match, whatever method it uses.
  for (int k = 0; k < 7; ++k) repeated = QPoly::mul(repeated, p);
  EXPECT_EQ(QPoly::pow(p, 7), repeated);
  // The zero polynomial to the power 0 is 1, the empty product; to a positive power it stays zero.
  EXPECT_EQ(QPoly::pow(QPoly{}, 0), qp({"1"}));
  EXPECT_EQ(QPoly::pow(QPoly{}, 3), QPoly{});
  // 6·(1/2 + x/3) = 3 + 2x; zero coefficients are kept in place.
  const FmpzPoly f = QPoly::to_fmpz_poly(qp({"1/2", "0", "1/3"}));
  EXPECT_EQ(f.length(), 3);
  EXPECT_EQ(flint::integer_from_fmpz(f.coeff(0)), BigInt(3));
  EXPECT_EQ(flint::integer_from_fmpz(f.coeff(1)), BigInt(0));
  EXPECT_EQ(flint::integer_from_fmpz(f.coeff(2)), BigInt(2));
}

using QPolyConvert = QPolyFixture;

TEST_F(QPolyConvert, FromExprTable) {
  // 3·x^2 + x/2 − 7
  EXPECT_EQ(QPoly::from_expr(add({mul({i(3), pw(x, i(2))}), mul({r(1, 2), x}), i(-7)}), x, pool),
            qp({"-7", "1/2", "3"}));
  EXPECT_EQ(QPoly::from_expr(add({x, neg(x)}), x, pool), QPoly{});
  EXPECT_EQ(QPoly::from_expr(i(5), x, pool), qp({"5"}));
  EXPECT_EQ(QPoly::from_expr(i(0), x, pool), QPoly{});
  // The exponent need not be a literal: 2 + 1 is evaluated and gives x³.
  EXPECT_EQ(QPoly::from_expr(pw(x, add({i(2), i(1)})), x, pool), qp({"0", "0", "0", "1"}));
  // A constant free of x with an exact value: (2/3)^2 and 2^-1.
  EXPECT_EQ(QPoly::from_expr(add({pw(r(2, 3), i(2)), mul({pw(i(2), i(-1)), x})}), x, pool), qp({"4/9", "1/2"}));
  // Each entry must give no value at all, not a partial polynomial; the raw id in the failure
  // message tells which one was read.
  const ExprId refused[] = {
      mul({y, x}),                                                      // another symbol
      pw(add({x, i(1)}), i(2)),                                         // power of a sum
      mul({x, add({x, i(1)})}),                                         // unexpanded product
      pw(x, i(-1)),                                                     // negative exponent
      pw(x, r(1, 2)),                                                   // fractional exponent
      mul({pool.float_(2.5, 53), x}),                                   // Float factor
      pool.integer_big(*BigInt::parse("18446744073709551616")),         // 2^64
      pool.func("sin", {x}),
  };
  for (ExprId e : refused) EXPECT_FALSE(QPoly::from_expr(e, x, pool).has_value()) << e.raw;
}

// x^4000000000 would allocate 4·10^9 coefficients: refused before anything
// is allocated or multiplied, at the documented degree cap.
TEST_F(QPolyConvert, DegreeCap) {
  // Signed, so that cap + 1 can go into an expression and cap can be compared with the degree. The
  // two checks on it pin the boundary: cap is read, cap + 1 is refused.
  const auto cap = static_cast<std::int64_t>(qpoly::kMaxDegree);
  EXPECT_FALSE(QPoly::from_expr(pw(x, i(4000000000)), x, pool).has_value());
  EXPECT_FALSE(QPoly::from_expr(pw(x, i(cap + 1)), x, pool).has_value());
  EXPECT_EQ(QPoly::degree(*QPoly::from_expr(pw(x, i(cap)), x, pool)), cap);
  EXPECT_FALSE(RatFn::from_expr(pw(x, i(4000000000)), x, pool).has_value());
  EXPECT_FALSE(RatFn::from_expr(pw(add({x, i(1)}), i(-4000000000)), x, pool).has_value());
  // Nested powers multiply, here to degree 4096 · 4096 = 16777216, which is over the cap.
  EXPECT_FALSE(RatFn::from_expr(pw(pw(x, i(1 << 12)), i(1 << 12)), x, pool).has_value());
  // The degree is 0 here, so the size of the number has to be the reason: 3^4000000000 needs over
  // six billion bits.
  EXPECT_FALSE(RatFn::from_expr(pw(i(3), i(4000000000)), x, pool).has_value());
  // A constant power too large to hold is not a rational constant here.
  EXPECT_FALSE(eval_rational_const(pw(i(3), pool.integer_big(*BigInt::parse("1000000000000000"))), pool));
  // A base of −1 never grows, so the exponent may be any size and only its parity counts; this one
  // is odd.
  EXPECT_EQ(eval_rational_const(pw(i(-1), pool.integer_big(*BigInt::parse("1000000000000001"))), pool), q(-1L));
}

TEST_F(QPolyConvert, ToExprTable) {
  EXPECT_EQ(QPoly::to_expr(QPoly{}, x, pool), i(0));
  EXPECT_EQ(QPoly::to_expr(qp({"0", "1"}), x, pool), x);
  // A coefficient of 1 leaves the bare power, with no factor 1 in front. Ids are compared, so the
  // structure has to match as well as the value.
  EXPECT_EQ(QPoly::to_expr(qp({"0", "0", "1"}), x, pool), pool.intern(node::Pow{x, i(2)}));
  EXPECT_EQ(QPoly::to_expr(qp({"1/2", "0", "-1"}), x, pool), add({r(1, 2), mul({i(-1), pw(x, i(2))})}));
  // Round trip through the reader.
  const QPoly p = qp({"-3/4", "0", "5", "1", "-1/9"});
  // p has a zero coefficient in the middle, which the expression leaves out and the reader has to
  // put back at index 1.
  EXPECT_EQ(QPoly::from_expr(QPoly::to_expr(p, x, pool), x, pool), p);
  EXPECT_EQ(rational_to_expr(q(4), pool), i(4));
  EXPECT_TRUE(pool.node(rational_to_expr(qs("-1/2"), pool)).is<node::Rational>());
}

TEST_F(QPolyConvert, RatFnTable) {
  const auto rf = [&](ExprId e) { return RatFn::from_expr(e, x, pool); };
  EXPECT_EQ(rf(x), (RatFn{qp({"0", "1"}), qp({"1"})}));
  EXPECT_EQ(rf(i(0)), (RatFn{qp({"0"}), qp({"1"})}));
  EXPECT_EQ(rf(pw(x, i(-1))), (RatFn{qp({"1"}), qp({"0", "1"})}));
  // The common factor x − 1 stays: RatFn::from_expr builds the fraction without reducing it to x +
  // 1.
  EXPECT_EQ(rf(mul({add({pw(x, i(2)), i(-1)}), pw(add({x, i(-1)}), i(-1))})),
            (RatFn{qp({"-1", "0", "1"}), qp({"-1", "1"})}));
  // x + 1/x is brought over the common denominator x, giving (x² + 1)/x.
  EXPECT_EQ(rf(add({x, pw(x, i(-1))})), (RatFn{qp({"1", "0", "1"}), qp({"0", "1"})}));
  EXPECT_EQ(rf(pw(x, i(0))), (RatFn{qp({"1"}), qp({"1"})}));
  EXPECT_EQ(rf(pw(add({x, r(1, 2)}), i(2))), (RatFn{qp({"1/4", "1", "1"}), qp({"1"})}));
  // 0^(−1) has no value, so the reader gives nothing instead of a fraction with denominator zero.
  EXPECT_FALSE(rf(pw(i(0), i(-1))).has_value());
  EXPECT_FALSE(rf(y).has_value());
  EXPECT_FALSE(rf(pool.float_(1.5, 53)).has_value());
  EXPECT_FALSE(rf(pool.func("sqrt", {i(2)})).has_value());
}

// 1/∏ (x + j)^(j mod 5 + 2), j = 1 … 200: a denominator of degree 800 whose
// product and squarefree split must stop at a step budget, and otherwise be
// the product FLINT forms factor by factor and the split it was built from.
TEST_F(QPolyConvert, ProductFormStopsAtAStepBudgetAndSplitsExactly) {
  constexpr long kFactors = 200;
  IdList factors;
  FmpzPoly want;
  fmpz_poly_set_ui(want.get(), 1);
  // Indexed by multiplicity. The exponents run from 2 to 6, so seven entries are needed and the
  // first two stay 1.
  std::vector<FmpzPoly> by_multiplicity(7);
  for (auto& f : by_multiplicity) fmpz_poly_set_ui(f.get(), 1);
  for (long j = 1; j <= kFactors; ++j) {
    // The exponents cycle through 3, 4, 5, 6, 2, each used 40 times, which gives 40 · 20 = 800 for
    // the degree.
    const unsigned long e = j % 5 + 2;
    factors.push_back(pw(add({x, i(j)}), i(static_cast<long>(e))));
    FmpzPoly lin, p;
    fmpz_poly_set_coeff_si(lin.get(), 0, j);
    fmpz_poly_set_coeff_si(lin.get(), 1, 1);
    fmpz_poly_pow(p.get(), lin.get(), e);
    fmpz_poly_mul(want.get(), want.get(), p.get());
    // The bare linear factor goes in, not its power, because the split returns each squarefree
    // part next to its multiplicity.
    fmpz_poly_mul(by_multiplicity[e].get(), by_multiplicity[e].get(), lin.get());
  }
  // The same powers as a sum of reciprocals: over the same denominator,
  // with the numerator Σ_j Π_{l≠j} (x + l)^(e_l).
  {
    IdList terms;
    FmpzPoly num;
    for (long j = 1; j <= kFactors; ++j) {
      terms.push_back(pw(factors[static_cast<std::size_t>(j - 1)], i(-1)));
      FmpzPoly lin, p, others;
      fmpz_poly_set_coeff_si(lin.get(), 0, j);
      fmpz_poly_set_coeff_si(lin.get(), 1, 1);
      fmpz_poly_pow(p.get(), lin.get(), static_cast<unsigned long>(j % 5 + 2));
      // The division is exact, as p is one of the factors multiplied into want. This forms the
      // numerator term of j without a second product over l ≠ j.
      fmpz_poly_div(others.get(), want.get(), p.get());
      fmpz_poly_add(num.get(), num.get(), others.get());
    }
    const ExprId sum = add(terms);
    {
      // The inner block ends the scope, so the step limit is gone before the same call is repeated
      // and has to succeed.
      budget::Scope scope({.max_steps = 3});
      EXPECT_FALSE(RatFn::from_expr(sum, x, pool).has_value());
    }
    const auto s = RatFn::from_expr(sum, x, pool);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(QPoly::to_fmpz_poly(s->den), want);
    EXPECT_EQ(QPoly::to_fmpz_poly(s->num), num);
  }
  const ExprId f = pw(mul(factors), i(-1));
  {
    budget::Scope scope({.max_steps = 3});
    EXPECT_FALSE(RatFn::from_expr(f, x, pool).has_value());
  }
  const auto r = RatFn::from_expr(f, x, pool);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->num, qp({"1"}));
  const FmpzPoly den = QPoly::to_fmpz_poly(r->den);
  EXPECT_EQ(den, want);
  EXPECT_TRUE(QPoly::eq(r->den, QPoly::monic(r->den)));  // to_fmpz_poly kept the scale
  {
    // The split needs a budget check of its own: r->den is already built, so only the
    // decomposition can use up these steps.
    budget::Scope scope({.max_steps = 3});
    EXPECT_FALSE(QPoly::squarefree_decomposition(r->den).has_value());
  }
  const auto split = QPoly::squarefree_decomposition(r->den);
  ASSERT_TRUE(split.has_value());
  // One part for each multiplicity 2 … 6, each the product of 40 linear factors.
  ASSERT_EQ(split->size(), 5u);
  for (const SquarefreeFactor& s : *split) {
    // Guards the index on the next line, since the multiplicity comes from the result under test.
    ASSERT_LT(s.multiplicity, by_multiplicity.size());
    EXPECT_EQ(QPoly::to_fmpz_poly(s.factor), by_multiplicity[s.multiplicity]) << s.multiplicity;
  }
}

TEST_F(QPolyFixture, ConstantEvaluators) {
  const ExprId big = pw(i(2), i(62));
  // 2^62 + 2^62 = 2^63 is one more than an int64 can hold, although both terms fit.
  EXPECT_FALSE(eval_const_i64(add({big, big}), pool, 8).has_value());  // overflow
  EXPECT_FALSE(eval_const_i64(pw(i(2), i(33)), pool, 8).has_value());  // exponent above 32
  EXPECT_FALSE(eval_const_i64(pw(i(3), i(-1)), pool, 8).has_value());
  EXPECT_EQ(eval_const_i64(pw(mul({i(2), i(3)}), i(2)), pool, 8), 36);
  EXPECT_EQ(eval_const_i64(pw(i(-2), i(31)), pool, 8), -(std::int64_t{1} << 31));
  // 32 is the largest exponent accepted; together with the refusal of 2^33 above it fixes the
  // limit.
  EXPECT_EQ(eval_const_i64(pw(i(2), i(32)), pool, 8), std::int64_t{1} << 32);
  EXPECT_EQ(eval_const_i64(pw(i(0), i(0)), pool, 8), 1);
  // A depth of 0 reads nothing, not even a plain integer at the root.
  EXPECT_FALSE(eval_const_i64(i(1), pool, 0).has_value());
  EXPECT_FALSE(eval_const_i64(r(1, 2), pool, 8).has_value());
  // Depth 8: a leaf seven edges below the root is read, eight is not.
  ExprId e = i(5);
  // Every turn wraps e in one more power with exponent 1, which adds a level and leaves the value
  // 5. One further wrap, below, goes past the limit.
  for (int k = 0; k < 7; ++k) e = pw(e, i(1));
  EXPECT_EQ(eval_const_i64(e, pool, 8), 5);
  EXPECT_FALSE(eval_const_i64(pw(e, i(1)), pool, 8).has_value());

  // 2/3 · 3^(−2) = 2/27: negative exponents are allowed here, while eval_const_i64 refuses 3^(−1).
  EXPECT_EQ(eval_rational_const(mul({r(2, 3), pw(i(3), i(-2))}), pool), qs("2/27"));
  EXPECT_FALSE(eval_rational_const(pw(i(0), i(-1)), pool).has_value());
  // Sums are not evaluated by this function, even when both terms are integers; products and
  // powers are.
  EXPECT_FALSE(eval_rational_const(add({i(1), i(2)}), pool).has_value());
  EXPECT_EQ(eval_rational_const(mul({}), pool), q(1L));

  EXPECT_FALSE(is_free_of_var(x, x, pool));
  EXPECT_TRUE(is_free_of_var(add({y, i(2)}), x, pool));
  // The search goes into function arguments, and in the next check into the condition and value of
  // a Piecewise.
  EXPECT_FALSE(is_free_of_var(pool.func("sin", {mul({i(2), x})}), x, pool));
  EXPECT_FALSE(is_free_of_var(pool.piecewise({{pool.lt(x, i(0)), x}}, i(0)), x, pool));
  // Deeper than the depth guard: the Piecewise at the bottom still counts.
  ExprId deep = pool.piecewise({{pool.lt(y, i(0)), x}}, i(0));
  // Builds 3000 nested calls around a Piecewise whose value, not its condition, holds x.
  for (int k = 0; k < 3000; ++k) deep = pool.func("f", {deep});
  EXPECT_FALSE(is_free_of_var(deep, x, pool));
  std::unordered_map<ExprId, bool> memo;
  // The recursive form takes the caller's memo and must reach the same answer as the wrapper at
  // this depth.
  EXPECT_FALSE(is_free_of_var_rec(deep, x, pool, memo));
  // w occurs nowhere in deep, so the answer has to be true; a guard that simply reported "not
  // free" at great depth would fail here.
  EXPECT_TRUE(is_free_of_var(deep, pool.symbol("w"), pool));
}
