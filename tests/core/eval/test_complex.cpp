// Complex evaluation: principal branches, branch-cut refusals and powers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "core/eval/eval.hpp"
#include "core/kernel/pool.hpp"
#include "test_values.hpp"

using namespace vantorel;
using eval::Complex;
using eval::EvalError;
namespace fail = eval::fail;

namespace {

constexpr double kPi = 3.141592653589793;
using vantorel::testing::kInf;

// GoogleTest builds a new fixture object for each test, so no expression or id carries over
// between tests. The pool must stay declared before the ids, because their initialisers call it
// and members are initialised in declaration order.
class ComplexEval : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x"), z = pool.symbol("z", Domain::Complex);
  ExprId I = pool.imaginary_unit();
  ExprId i(int v) { return pool.integer(v); }
  ExprId big(const char* dec) { return pool.integer_big(*BigInt::parse(dec)); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }

  std::expected<Complex, EvalError> ev(ExprId e, eval::ComplexBindings b = {}) {
    return eval::eval_complex(e, pool, b);
  }
  // A failed ASSERT leaves only this helper, so the calling test runs on with its next check. The
  // tolerance is absolute and applies to each part separately.
  void expect_near(ExprId e, Complex want, eval::ComplexBindings b = {}) {
    auto got = ev(e, b);
    ASSERT_TRUE(got) << got.error().code();
    EXPECT_NEAR(got->re, want.re, 1e-12);
    EXPECT_NEAR(got->im, want.im, 1e-12);
  }
  EvalError branch_cut() { return fail::Unsupported{"branch_cut"}; }
};

TEST_F(ComplexEval, ConstantsAndBindings) {
  EXPECT_EQ(*ev(pool.pow(I, i(2))), (Complex{-1.0, 0.0}));
  auto e = *ev(f("exp", pool.mul({I, pool.pi()})));
  EXPECT_EQ(e.re, -1.0);
  // The double nearest π falls short of it by about 1.2246e-16, and the sine of that double is
  // this remainder. An imaginary part of exactly 0 would fail here.
  EXPECT_NEAR(e.im, 1.2246e-16, 1e-19);
  // A bound symbol wins over I and pi; an "I" of another domain is a symbol.
  EXPECT_EQ(*ev(I, {{I, {2.0, 0.0}}}), (Complex{2.0, 0.0}));
  EXPECT_EQ(*ev(pool.pi(), {{pool.pi(), {3.0, 1.0}}}), (Complex{3.0, 1.0}));
  ExprId real_i = pool.symbol("I", Domain::Real);
  EXPECT_EQ(ev(real_i).error(), EvalError(fail::UnboundSymbol{real_i}));
  // (1 + 2i)² = 1 - 4 + 4i = -3 + 4i, with no rounding, so exact equality holds.
  EXPECT_EQ(*ev(pool.mul({z, z}), {{z, {1.0, 2.0}}}), (Complex{-3.0, 4.0}));
}

TEST_F(ComplexEval, LogArgSqrtAtTheirCuts) {
  expect_near(f("log", i(-1)), {0.0, kPi});
  // arg refuses the negative real axis, where log in the check above still gives iπ. At 0 both
  // refuse.
  EXPECT_EQ(ev(f("arg", i(-1))).error(), branch_cut());
  EXPECT_EQ(ev(f("arg", i(0))).error(), branch_cut());
  EXPECT_EQ(*ev(f("arg", i(1))), (Complex{0.0, 0.0}));
  EXPECT_EQ(ev(f("log", i(0))).error(), branch_cut());
  expect_near(f("sqrt", i(-4)), {0.0, 2.0});
  EXPECT_EQ(*ev(f("sqrt", i(0))), (Complex{0.0, 0.0}));
  // On the negative axis a -0 imaginary part still takes the principal
  // branch (angle +π), as the conjugate of a real number has.
  expect_near(f("log", f("conjugate", x)), {std::log(2.0), kPi}, {{x, {-2.0, 0.0}}});
  // conjugate turns -4 + 0i into -4 - 0i. A square root that followed the sign of that zero would
  // give -2i instead of 2i.
  expect_near(f("sqrt", f("conjugate", x)), {0.0, 2.0}, {{x, {-4.0, 0.0}}});
  EXPECT_EQ(*ev(f("re", z), {{z, {1.5, -2.0}}}), (Complex{1.5, 0.0}));
  EXPECT_EQ(*ev(f("im", z), {{z, {1.5, -2.0}}}), (Complex{-2.0, 0.0}));
}

TEST_F(ComplexEval, ArcCosineTakesTheUpperLipBeyondOne) {
  // These values follow from -i·log(z + i·sqrt(1 - z²)) with principal roots and logs. For z = 2
  // the log's argument is 2 - √3, giving 1.317i; for z = -2 it is -2 - √3, giving π - 1.317i.
  expect_near(f("acos", i(2)), {0.0, 1.3169578969248166});
  expect_near(f("acos", i(-2)), {kPi, -1.3169578969248166});
  expect_near(f("acos", i(0)), {kPi / 2, 0.0});
  expect_near(f("acos", pool.rational(1, 2)), {1.0471975511965979, 0.0});
  // Away from the real axis it agrees with the standard library.
  for (Complex w : {Complex{0.3, 0.8}, Complex{-1.7, -0.4}, Complex{2.5, 1e-3}}) {
    // At 2.5 + 0.001i the imaginary part is about -1.567, opposite in sign to the result at the
    // real point 2. The sample therefore shows that the real-axis rule does not spill over to
    // points beside it.
    std::complex<double> want = std::acos(std::complex<double>(w.re, w.im));
    expect_near(f("acos", z), {want.real(), want.imag()}, {{z, w}});
  }
}

TEST_F(ComplexEval, ElementaryFunctionsAgainstStdComplex) {
  // The table holds plain function pointers; the lambdas capture nothing, so they convert, and
  // each one picks the complex overload.
  struct Case { const char* name; std::complex<double> (*fn)(std::complex<double>); };
  const Case cases[] = {{"sin", [](std::complex<double> v) { return std::sin(v); }},
                        {"cos", [](std::complex<double> v) { return std::cos(v); }},
                        {"exp", [](std::complex<double> v) { return std::exp(v); }},
                        {"log", [](std::complex<double> v) { return std::log(v); }},
                        {"sqrt", [](std::complex<double> v) { return std::sqrt(v); }}};
  for (const auto& c : cases)
    for (Complex w : {Complex{0.3, 0.8}, Complex{-1.7, -0.4}, Complex{2.0, 3.0}}) {
      std::complex<double> want = c.fn(std::complex<double>(w.re, w.im));
      expect_near(f(c.name, z), {want.real(), want.imag()}, {{z, w}});
    }
  EXPECT_EQ(ev(f("tan", z), {{z, {1, 0}}}).error(), EvalError(fail::UnsupportedFunction{"tan"}));
  // A known name with the wrong number of arguments gets the same error as an unknown name.
  EXPECT_EQ(ev(pool.func("log", {})).error(), EvalError(fail::UnsupportedFunction{"log"}));
}

TEST_F(ComplexEval, Powers) {
  EXPECT_EQ(*ev(pool.pow(z, i(0)), {{z, {0.0, 0.0}}}), (Complex{1.0, 0.0}));
  EXPECT_EQ(ev(pool.pow(i(0), i(-1))).error(), EvalError(fail::ZeroToNegativePower{}));
  EXPECT_EQ(*ev(pool.pow(i(0), pool.float_(0.5, 53))), (Complex{0.0, 0.0}));
  // The exponent i has real part 0, so 0^i has no limit to take; it shares the error of 0^-1,
  // while 0^0.5 above is 0.
  EXPECT_EQ(ev(pool.pow(i(0), I)).error(), EvalError(fail::ZeroToNegativePower{}));
  // (1 + 2i)^-2 = 1 / (-3 + 4i) = (-3 - 4i) / 25.
  expect_near(pool.pow(z, i(-2)), {-0.12, -0.16}, {{z, {1.0, 2.0}}});
  // An exponent that evaluates to an integral real takes the integer power.
  expect_near(pool.pow(z, pool.add({x, x})), {-3.0, 4.0}, {{z, {1.0, 2.0}}, {x, {1.0, 0.0}}});
  // General powers on the principal branch: i^i = e^(-π/2), (-8)^(1/3).
  expect_near(pool.pow(I, I), {std::exp(-kPi / 2), 0.0});
  // The principal root has modulus 2 and angle π/3, hence 1 + i√3 and not the real cube root -2.
  expect_near(pool.pow(i(-8), pool.rational(1, 3)), {1.0, std::sqrt(3.0)});
  ExprId huge = big("1000000000000000000000000000000");
  EXPECT_EQ(ev(pool.pow(z, huge), {{z, {2.0, 1.0}}}).error(),
            EvalError(fail::Unsupported{"unrepresentable_exponent"}));
  // With a real base an exponent beyond 64 bits is still accepted. Only its parity matters for the
  // sign, and a double could not hold the final 1.
  ExprId odd = big("1000000000000000000000000000001");
  EXPECT_EQ(*ev(pool.pow(i(-2), odd)), (Complex{-kInf, 0.0}));
  EXPECT_EQ(eval::eval_complex_checked(pool.pow(i(-2), odd), pool, {}).error(),
            EvalError(fail::NonFinite{}));
  // n = -2^63 has a magnitude; |z| = 1 keeps it finite.
  ExprId min64 = big("-9223372036854775808");
  // Negating -2^63 overflows a signed 64-bit integer, so the magnitude 2^63 needs an unsigned
  // type. It is even, hence +1.
  EXPECT_EQ(*ev(pool.pow(i(-1), min64)), (Complex{1.0, 0.0}));
  // The cube, 1e-600, underflows to 0 and its reciprocal exceeds the double range. Even the
  // unchecked form reports this, whereas (-2)^odd above returns an infinity.
  EXPECT_EQ(ev(pool.pow(z, i(-3)), {{z, {1e-200, 0.0}}}).error(), EvalError(fail::NonFinite{}));
}

TEST_F(ComplexEval, UnsupportedKinds) {
  // The refusal goes by node kind: a condition that is literally true does not help.
  EXPECT_EQ(ev(pool.piecewise({{pool.pred_true(), i(1)}}, i(2))).error(),
            EvalError(fail::Unsupported{"unknown"}));
  EXPECT_EQ(ev(pool.lt(i(1), i(2))).error(), EvalError(fail::Unsupported{"unknown"}));
  // x is bound so that the error can come only from the BigO node.
  EXPECT_EQ(ev(pool.big_o(x), {{x, {1, 0}}}).error(), EvalError(fail::Unsupported{"BigO"}));
  ExprId rs = pool.intern(node::RootSum{pool.add({pool.pow(x, i(2)), i(-2)}), x, x});
  EXPECT_EQ(ev(rs).error(), EvalError(fail::Unsupported{"RootSum"}));
}

}  // namespace
