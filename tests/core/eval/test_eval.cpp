// Double-precision and exact evaluation under bindings: values, conditions,
// powers, typed errors and their codes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/eval/eval.hpp"
#include "core/eval/interval.hpp"
#include "core/kernel/pool.hpp"
#include "test_values.hpp"

using namespace vantorel;
using eval::EvalError;
namespace fail = eval::fail;

namespace {

using vantorel::testing::kInf;
using vantorel::testing::kNaN;

// Each test gets its own pool, and ids are meaningful only together with the pool that made them.
// The two helpers pass that pool along, so a test states just an expression and its bindings.
class Eval : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x"), y = pool.symbol("y");
  ExprId i(int v) { return pool.integer(v); }
  ExprId big(const char* dec) { return pool.integer_big(*BigInt::parse(dec)); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  BigRat q(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }

  // This is the unchecked form: NaN and infinities come back as values, and tests that want them
  // rejected call eval_f64_checked directly.
  std::expected<double, EvalError> f64(ExprId e, eval::F64Bindings b = {}) {
    return eval::eval_f64(e, pool, b);
  }
  std::expected<BigRat, EvalError> exact(ExprId e, eval::ExactBindings b = {}) {
    return eval::eval_exact(e, pool, b);
  }
};

TEST_F(Eval, F64SymbolsAndLiterals) {
  ExprId pi = pool.pi();
  EXPECT_EQ(*f64(pi), 3.141592653589793);
  // A binding on the pi node replaces the constant's built-in value.
  EXPECT_EQ(*f64(pi, {{pi, 3.0}}), 3.0);
  EXPECT_EQ(f64(x).error(), EvalError(fail::UnboundSymbol{x}));
  // Literals are rounded to nearest: 1/3 and a 2^64+1 that is not a double.
  EXPECT_EQ(*f64(pool.rational(1, 3)), 1.0 / 3.0);
  // Doubles just above 2^64 are 4096 apart, so 2^64 + 1 rounds down to 2^64.
  EXPECT_EQ(*f64(big("18446744073709551617")), 18446744073709551616.0);
  EXPECT_EQ(*f64(pool.float_(0.1, 53)), 0.1);
  // Add and Mul accumulate left to right in stored order.
  EXPECT_EQ(*f64(pool.add({x, y, i(1)}), {{x, 2.5}, {y, -1.0}}), 2.5);
  EXPECT_EQ(*f64(pool.mul({x, y}), {{x, 3.0}, {y, 4.0}}), 12.0);
  // An empty sum is 0 and an empty product is 1, the neutral elements of the two operations.
  EXPECT_EQ(*f64(pool.add({})), 0.0);
  EXPECT_EQ(*f64(pool.mul({})), 1.0);
  // A binding on a node that is not a symbol has no effect.
  ExprId sum = pool.add({x, i(1)});
  EXPECT_EQ(*f64(sum, {{x, 1.0}, {sum, 99.0}}), 2.0);
}

TEST_F(Eval, F64FunctionsAgainstLibm) {
  struct Case { const char* name; double (*fn)(double); double at; };
  const Case cases[] = {{"sin", [](double v) { return std::sin(v); }, 0.7},
                        {"cos", [](double v) { return std::cos(v); }, -2.1},
                        {"exp", [](double v) { return std::exp(v); }, 1.3},
                        {"log", [](double v) { return std::log(v); }, 5.5},
                        {"sqrt", [](double v) { return std::sqrt(v); }, 2.0}};
  // Equality is exact because both sides are expected to come from the same library function at
  // the same argument; a different algorithm could differ in the last bit.
  for (const auto& c : cases) EXPECT_EQ(*f64(f(c.name, x), {{x, c.at}}), c.fn(c.at)) << c.name;
  // Domain errors are values; only the checked form rejects them.
  EXPECT_TRUE(std::isnan(*f64(f("log", x), {{x, -1.0}})));
  // Here 0^-1 is +infinity, while the exact evaluator returns ZeroToNegativePower for the same
  // expression.
  EXPECT_EQ(*f64(pool.pow(x, i(-1)), {{x, 0.0}}), kInf);
  EXPECT_EQ(eval::eval_f64_checked(pool.pow(x, i(-1)), pool, {{x, 0.0}}).error(),
            EvalError(fail::NonFinite{}));
  EXPECT_EQ(*eval::eval_f64_checked(f("sqrt", x), pool, {{x, 4.0}}), 2.0);
}

TEST_F(Eval, F64UnsupportedFunctionsAndKinds) {
  // Both arguments are bound, so the error can only be about the function itself.
  EXPECT_EQ(f64(pool.func("max", {x, y}), {{x, 1}, {y, 2}}).error(),
            EvalError(fail::UnsupportedFunction{"max"}));
  EXPECT_EQ(f64(f("tan", x), {{x, 1}}).error(), EvalError(fail::UnsupportedFunction{"tan"}));
  // The argument is evaluated first, so its error wins over the name.
  EXPECT_EQ(f64(f("tan", y)).error(), EvalError(fail::UnboundSymbol{y}));
  // With several arguments nothing is evaluated.
  EXPECT_EQ(f64(pool.func("sin", {y, y})).error(), EvalError(fail::UnsupportedFunction{"sin"}));
  EXPECT_EQ(f64(pool.big_o(x), {{x, 1}}).error(), EvalError(fail::Unsupported{"BigO"}));
  // The quantified x has no binding, yet the error names the node kind and not the symbol.
  EXPECT_EQ(f64(pool.forall(x, pool.gt(x, i(0)))).error(), EvalError(fail::Unsupported{"Forall"}));
  EXPECT_EQ(f64(pool.exists(x, pool.gt(x, i(0)))).error(), EvalError(fail::Unsupported{"Exists"}));
  ExprId rs = pool.intern(node::RootSum{pool.add({pool.pow(x, i(2)), i(-2)}), x, x});
  EXPECT_EQ(f64(rs).error(), EvalError(fail::Unsupported{"RootSum"}));
}

TEST_F(Eval, F64HugeExponentKeepsParity) {
  // 2^53 + 1 is odd, but its double is 2^53: the exact parity decides the sign.
  ExprId odd = big("9007199254740993");
  ExprId e = pool.pow(i(-2), odd);
  EXPECT_EQ(*f64(e), -kInf);
  EXPECT_EQ(eval::eval_f64_checked(e, pool, {}).error(), EvalError(fail::NonFinite{}));
  // A base of -1 keeps the result finite, so this checks the sign without overflow. An exponent
  // rounded to 2^53 would be even and give +1.
  EXPECT_EQ(*f64(pool.pow(i(-1), odd)), -1.0);
  // The same odd integer, stored as a Rational node with denominator 1, must also be read exactly
  // and not through a double.
  EXPECT_EQ(*f64(pool.pow(i(-1), pool.intern(node::Rational{BigRat::raw(BigInt(9007199254740993LL), BigInt(1))}))), -1.0);
  EXPECT_EQ(*f64(pool.pow(x, pool.rational(1, 2)), {{x, 9.0}}), 3.0);
}

TEST_F(Eval, F64PiecewiseAndPredicates) {
  ExprId pw = pool.piecewise({{pool.gt(x, i(0)), i(1)}}, i(2));
  EXPECT_EQ(*f64(pw, {{x, 0.5}}), 1.0);
  // NaN > 0 is false, so no branch matches and the default 2 is taken.
  EXPECT_EQ(*f64(pw, {{x, kNaN}}), 2.0);
  EXPECT_EQ(*f64(pool.lt(i(1), i(2))), 1.0);
  // Both operands are the same node, but equality may not be answered from that: NaN differs from
  // itself.
  EXPECT_EQ(*f64(pool.pred_eq(x, x), {{x, kNaN}}), 0.0);
  EXPECT_EQ(*f64(pool.pred_ne(x, x), {{x, kNaN}}), 1.0);
  // The error carries the predicate kind, the operand count it needs and the count it was given:
  // Eq needs 2 and has 1.
  EXPECT_EQ(f64(pool.predicate(PredicateKind::Eq, {x}), {{x, 1}}).error(),
            EvalError(fail::PredicateArity{PredicateKind::Eq, 2, 1}));
  EXPECT_EQ(f64(pool.predicate(PredicateKind::Not, {})).error(),
            EvalError(fail::PredicateArity{PredicateKind::Not, 1, 0}));
  EXPECT_EQ(f64(pool.predicate(PredicateKind::True, {x})).error(),
            EvalError(fail::PredicateArity{PredicateKind::True, 0, 1}));
  // An And with no operands is true and an Or with none is false, so that adding an operand never
  // has to undo a starting value.
  EXPECT_EQ(*f64(pool.pred_and({})), 1.0);
  EXPECT_EQ(*f64(pool.pred_or({})), 0.0);
  // And stops at the first false, Or at the first true: later errors unseen.
  EXPECT_EQ(*f64(pool.pred_and({pool.pred_false(), pool.lt(y, i(0))})), 0.0);
  // y is unbound, so reaching the second operand would turn this result into an error.
  EXPECT_EQ(*f64(pool.pred_or({pool.pred_true(), pool.lt(y, i(0))})), 1.0);
  // A false first operand leaves Or undecided, so evaluation goes on to y and its error surfaces.
  EXPECT_EQ(f64(pool.pred_or({pool.pred_false(), pool.lt(y, i(0))})).error(),
            EvalError(fail::UnboundSymbol{y}));
  EXPECT_EQ(*f64(pool.pred_not(pool.le(x, i(1))), {{x, 1.0}}), 0.0);
  // A condition that is not a predicate, and an error in the first condition
  // although a later branch would be true.
  EXPECT_EQ(f64(pool.piecewise({{x, i(1)}}, i(2)), {{x, 1}}).error(),
            EvalError(fail::NotAPredicate{}));
  ExprId pw2 = pool.piecewise({{pool.gt(y, i(0)), i(1)}, {pool.pred_true(), i(3)}}, i(2));
  EXPECT_EQ(f64(pw2).error(), EvalError(fail::UnboundSymbol{y}));
}

TEST_F(Eval, SharedSubtermsCostOneVisit) {
  // A chain of 200 doublings e_{k+1} = e_k + e_k has 2^200 leaves as a tree.
  ExprId e = x;
  // Each round refers to e twice but adds at most two new nodes to the pool, plus the literal 1.
  // An evaluator that did not remember the values of shared nodes would never finish.
  for (int k = 0; k < 200; ++k) e = pool.add({e, pool.mul({e, i(1)})});
  EXPECT_EQ(*f64(e, {{x, 1.0}}), std::ldexp(1.0, 200));
  BigRat v = *exact(e, {{x, q(1)}});
  // A 1 followed by 50 zeros in base 16 is 16^50 = 2^200.
  EXPECT_EQ(v, BigRat(*BigInt::parse("1" + std::string(50, '0'), 16), BigInt(1)));
}

TEST_F(Eval, ExactValuesAndPowers) {
  EXPECT_EQ(*exact(pool.pow(i(2), i(10))), q(1024));
  EXPECT_EQ(*exact(pool.pow(pool.rational(2, 3), i(-2))), q(9, 4));
  // (-2/3)^-3 = (-3/2)^3 = -27/8. Inverting swaps numerator and denominator, and the sign has to
  // end up on the numerator.
  EXPECT_EQ(*exact(pool.pow(pool.rational(-2, 3), i(-3))), q(-27, 8));
  EXPECT_EQ(exact(pool.pow(i(0), i(-1))).error(), EvalError(fail::ZeroToNegativePower{}));
  EXPECT_EQ(*exact(pool.pow(i(0), i(0))), q(1));
  EXPECT_EQ(*exact(pool.pow(i(0), i(5))), q(0));
  // Powers of 1 and -1 never grow, so the size limit must not refuse them however large the
  // exponent; parity alone gives the result.
  EXPECT_EQ(*exact(pool.pow(i(-1), big("1000000000000000000000000000000"))), q(1));
  EXPECT_EQ(*exact(pool.pow(i(-1), big("1000000000000000000000000000001"))), q(-1));
  EXPECT_EQ(*exact(pool.add({x, pool.mul({y, pool.rational(1, 2)})}), {{x, q(1, 3)}, {y, q(5)}}),
            q(17, 6));
  // 1/3 < 1/3 is decided on exact fractions and is false, so the default 8 is taken.
  EXPECT_EQ(*exact(pool.piecewise({{pool.lt(x, pool.rational(1, 3)), i(7)}}, i(8)), {{x, q(1, 3)}}),
            q(8));
  EXPECT_EQ(*exact(pool.le(x, pool.rational(1, 3)), {{x, q(1, 3)}}), q(1));
}

TEST_F(Eval, ExactPowerSizeLimit) {
  // Bit length 2 times 2^23 is exactly the 2^24 cap.
  auto ok = exact(pool.pow(i(2), i(1 << 23)));
  ASSERT_TRUE(ok);
  // 2^n has n + 1 bits. The limit works on an estimate, bit length of the base times exponent,
  // which for base 2 is about twice the true size.
  EXPECT_EQ(mpz_sizeinbase(mpq_numref(ok->get()), 2), (1u << 23) + 1);
  // One more in the exponent makes the estimate 2 · (2^23 + 1) = 2^24 + 2, just past the cap.
  EXPECT_EQ(exact(pool.pow(i(2), i((1 << 23) + 1))).error(),
            EvalError(fail::Unsupported{"exact_pow_overflow"}));
  // This exponent is 2^32; cut to 32 bits it would become 0 and the power would wrongly be 1.
  EXPECT_EQ(exact(pool.pow(i(3), big("4294967296"))).error(),
            EvalError(fail::Unsupported{"exact_pow_overflow"}));
  EXPECT_EQ(*eval::exact_pow(q(1, 2), BigInt(-3)), q(8));
  // Products are bounded too (twice the largest power), so squaring a shared
  // value again and again is refused before memory runs out.
  ExprId p = pool.pow(i(2), i(1 << 23));
  // Two factors make 2^(2^24), which stays within the product bound. The four factors below make
  // 2^(2^25), which needs 2^25 + 1 bits and goes past it.
  EXPECT_TRUE(exact(pool.mul({p, pool.add({p, i(0)})})));
  EXPECT_EQ(exact(pool.mul({p, p, p, p})).error(),
            EvalError(fail::Unsupported{"exact_pow_overflow"}));
}

TEST_F(Eval, ExactRefusals) {
  // The refusal depends on the exponent alone: the square root of 4 would be exact, but it is not
  // attempted.
  EXPECT_EQ(exact(pool.pow(x, pool.rational(1, 2)), {{x, q(4)}}).error(),
            EvalError(fail::NonIntegerPower{}));
  // The exponent must be an integer literal. A sum is refused even though 1 + 1 is 2, unlike in
  // the complex evaluator, which looks at the exponent's value.
  EXPECT_EQ(exact(pool.pow(x, pool.add({i(1), i(1)})), {{x, q(4)}}).error(),
            EvalError(fail::NonIntegerPower{}));
  // 1.5 has an exact binary form, yet it is refused: a float literal is inexact by kind, not by
  // value.
  EXPECT_EQ(exact(pool.float_(1.5, 53)).error(), EvalError(fail::InexactFloat{}));
  // pi has no rational value, so without a binding it counts as an unbound symbol here.
  EXPECT_EQ(exact(pool.pi()).error(), EvalError(fail::UnboundSymbol{pool.pi()}));
  // Functions are refused without looking at their arguments.
  EXPECT_EQ(exact(f("sin", y)).error(), EvalError(fail::UnsupportedFunction{"sin"}));
  // The base's error comes before the exponent's shape.
  EXPECT_EQ(exact(pool.pow(y, pool.rational(1, 2))).error(), EvalError(fail::UnboundSymbol{y}));
}

TEST(EvalErrorCodes, ByVariantAndTag) {
  // Most variants map to one code, but Unsupported is split by its tag: RootSum gives 006,
  // branch_cut 011, and the two power-size tags share 012.
  struct Case { EvalError err; const char* code; };
  const Case cases[] = {
      {fail::UnboundSymbol{ExprId(0)}, "E-EVAL-001"},
      {fail::InexactFloat{}, "E-EVAL-002"},
      {fail::ZeroToNegativePower{}, "E-EVAL-004"},
      {fail::UnsupportedFunction{"tan"}, "E-EVAL-005"},
      {fail::Unsupported{"RootSum"}, "E-EVAL-006"},
      {fail::Unsupported{"branch_cut"}, "E-EVAL-011"},
      {fail::Unsupported{"exact_pow_overflow"}, "E-EVAL-012"},
      {fail::Unsupported{"unrepresentable_exponent"}, "E-EVAL-012"},
      {fail::NonFinite{}, "E-EVAL-009"},
      {fail::BallEvaluationFailed{}, "E-EVAL-010"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.code(), c.code);
}

}  // namespace

namespace {

TEST_F(Eval, IntervalEnclosesOrFailsTyped) {
  BallEnv env(64);
  // The ball has centre 2 and radius 0, so any width in the result comes from rounding 1/3 and the
  // sum.
  env.bind(x, ArbBall::new_(2.0, 0.0, 64));
  auto r = eval::eval_interval(pool.add({x, pool.rational(1, 3)}), pool, env);
  ASSERT_TRUE(r);
  EXPECT_LE(r->lower_f64(), 7.0 / 3.0);
  EXPECT_GE(r->upper_f64(), 7.0 / 3.0);
  // Doubles near 7/3 are about 4.4e-16 apart, so a radius this small shows that the 64-bit
  // precision was really used.
  EXPECT_LT(r->rad_f64(), 1e-17);
  // An unbound symbol is reported as a failed ball evaluation here, not as UnboundSymbol as in the
  // other evaluators.
  EXPECT_EQ(eval::eval_interval(y, pool, env).error(), EvalError(fail::BallEvaluationFailed{}));
  // With x = 2 the argument is 2 - 2 = 0, where log has no finite enclosure.
  EXPECT_EQ(eval::eval_interval(f("log", pool.add({x, i(-2)})), pool, env).error(),
            EvalError(fail::BallEvaluationFailed{}));
}

}  // namespace
