// The function rules, the expression walker and a random rigour check: every
// model's range must meet the ball value of the expression at points of the
// box (a wrong enclosure is the worst fault of this module).
#include <gtest/gtest.h>

#include <random>

#include "core/ball/float_ops.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/validated/taylor/taylor.hpp"
#include "test_simplify_sexpr.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

// The nearest double of a value the ball holds lies between its outward-rounded ends.
using testing::inside;

// Tests build models through model() or call setup_box, from_expr and single rules directly.
// Refusals are compared by text, and accepted models by whether their range holds the true values.
class Rules : public ::testing::Test {
 protected:
  // The model of `e` over x ∈ [a, b] (and y ∈ [c, d] when given).
  Validated<TaylorModel> model(const char* e, double a, double b, std::size_t order = 6, std::uint32_t prec = 128,
                               std::optional<std::pair<double, double>> ybox = std::nullopt) {
    std::vector<taylor::BoxEntry> box{{x, ball::float_from_d(a, 64), ball::float_from_d(b, 64)}};
    // Without ybox, y has no entry in the box and is as unbound as any other unknown symbol.
    if (ybox) box.push_back({y, ball::float_from_d(ybox->first, 64), ball::float_from_d(ybox->second, 64)});
    auto ctx = taylor::setup_box(pool, box, order, prec);
    if (!ctx) return std::unexpected(ctx.error());
    return taylor::from_expr(*ctx, s(e));
  }
  // The placeholder text lets an unexpected success show up as an ordinary mismatch, and error()
  // is not read from a result that holds a model.
  std::string refusal(const char* e, double a, double b) {
    auto m = model(e, a, b);
    return m ? std::string("(no error)") : m.error().message();
  }
  // s is built on pool, and x and y are parsed through s, so the declaration order is also the
  // required initialisation order.
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x"), y = s("y");
};

TEST_F(Rules, DomainRefusalsAndTheirTexts) {
  struct Case {
    const char* e;
    double a, b;
    const char* message;
  };
  // The rows also fix which error wins. (floor z) reports the unbound z, so a single argument is
  // built before the rule is looked up. (atan2 x z) reports the missing rule although z is
  // unbound, so that refusal comes before its arguments are built.
  const Case cases[] = {
      {"(log x)", 0, 1, "domain violation on the box: log of an argument whose enclosure reaches 0 or below"},
      {"(sqrt x)", 0, 1,
       "domain violation on the box: sqrt of an argument whose enclosure reaches 0 or below (derivatives blow up at 0)"},
      {"(^ x -1)", -1, 1, "domain violation on the box: reciprocal of an enclosure containing zero"},
      {"(abs x)", 0, 1, "domain violation on the box: abs over a box whose enclosure straddles zero is not smooth"},
      {"(floor x)", 1, 2, "no rigorous Taylor model rule for function `floor`"},
      {"(EllipticK x)", 0.25, 0.5, "no rigorous Taylor model rule for function `EllipticK`"},
      {"(atan2 x z)", 1, 2, "no rigorous Taylor model rule for function `atan2` with 2 arguments"},
      {"(floor z)", 1, 2, "symbol `z` has no interval in the box"},
      {"(+ x z)", 1, 2, "symbol `z` has no interval in the box"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.e, c.a, c.b), c.message) << c.e;
  // x^y with y in the box is exp(y·log x) and inherits log's refusal.
  EXPECT_EQ(model("(^ x y)", 0, 1, 6, 128, std::pair{1.0, 2.0}).error().text(),
            "log of an argument whose enclosure reaches 0 or below");
  auto xy = model("(^ x y)", 1, 2, 6, 128, std::pair{1.0, 2.0});
  ASSERT_TRUE(xy);
  // On [1, 2] × [1, 2] the smallest value of x^y is 1 (x = 1) and the largest is 2² = 4.
  EXPECT_LE(xy->range().lower_f64(), 1);
  EXPECT_GE(xy->range().upper_f64(), 4);
  // x^(2^70): the exponent does not fit 64 bits; x^(2^40) does but is too large.
  const ExprId big = pool.pow(x, pool.integer_big(*BigInt::parse("1180591620717411303424")));
  auto ctx = taylor::setup_box(pool, std::vector<taylor::BoxEntry>{{x, ball::float_from_d(1, 64), ball::float_from_d(2, 64)}}, 3, 128);
  EXPECT_EQ(taylor::from_expr(*ctx, big).error().message(), "no rigorous Taylor model rule for integer exponent does not fit in i64");
  EXPECT_EQ(refusal("(^ x -1099511627776)", 1, 2),
            "no rigorous Taylor model rule for integer exponent -1099511627776 is too large for a Taylor model");
  // INT64_MIN has no positive counterpart in 64 bits, so the size check must not depend on
  // negating the exponent in that type.
  EXPECT_EQ(taylor::rule_powi(*model("x", 1, 2), INT64_MIN).error().text(),
            "integer exponent -9223372036854775808 is too large for a Taylor model");
  auto pw = model("(piecewise)", 1, 2);  // a function of no arguments
  EXPECT_EQ(pw.error().text(), "function `piecewise` with 0 arguments");
  // This is a real piecewise node, unlike the function call named piecewise above, and it takes a
  // different refusal path. Only the start of its text is compared.
  const ExprId piece = pool.piecewise({{pool.lt(x, pool.integer(0)), x}}, pool.integer(1));
  EXPECT_TRUE(taylor::from_expr(*ctx, piece).error().text().starts_with("expression node "));
}

TEST_F(Rules, BoxSetupChecksInOrder) {
  const auto f = [](double v) { return ball::float_from_d(v, 64); };
  using E = std::vector<taylor::BoxEntry>;
  // The box is empty and order 0 is invalid too. The reported text shows that the empty box is
  // checked before the order.
  EXPECT_EQ(taylor::setup_box(pool, E{}, 0, 128).error().text(), "the box must constrain at least one variable");
  EXPECT_EQ(taylor::setup_box(pool, E{{x, f(0), f(1)}}, 0, 128).error().text(), "Taylor order must be in 1..=24");
  EXPECT_EQ(taylor::setup_box(pool, E{{x, f(0), f(1)}}, 25, 128).error().text(), "Taylor order must be in 1..=24");
  EXPECT_TRUE(taylor::setup_box(pool, E{{x, f(0), f(1)}}, 24, 128));
  EXPECT_EQ(taylor::setup_box(pool, E{{x, f(2), f(INFINITY)}}, 3, 128).error().text(),
            "box endpoints must be finite (improper domains are not supported)");
  EXPECT_EQ(taylor::setup_box(pool, E{{x, f(2), f(1)}}, 3, 128).error().text(), "box interval has lo > hi");
  // A repeated variable uses its first entry; nvars counts both.
  auto ctx = taylor::setup_box(pool, E{{x, f(1), f(2)}, {x, f(5), f(6)}}, 3, 128);
  auto m = taylor::from_expr(*ctx, x);
  EXPECT_EQ(m->nvars, 2u);
  EXPECT_GE(m->range().lower_f64(), 0.99);
  // The margins of 0.01 leave room for outward rounding, while a model built from the second
  // entry, [5, 6], would fail here.
  EXPECT_LE(m->range().upper_f64(), 2.01);
  // pi outside the box is the constant; x + x is built once.
  EXPECT_TRUE(inside(taylor::from_expr(*ctx, pool.pi())->range(), 3.141592653589793));
  taylor::from_expr(*ctx, s("(+! x x)"));
  EXPECT_EQ(ctx->memo.count(x), 1u);
}

TEST_F(Rules, EnclosuresOfTheRules) {
  struct Case {
    const char* e;
    double a, b;
    double lo, hi;  // the true range
  };
  const Case cases[] = {
      {"(exp x)", -1, 2, 0.36787944117144233, 7.38905609893065},
      {"(log x)", 0.5, 1, -0.6931471805599453, 0},
      {"(sqrt x)", 1, 4, 1, 2},
      {"(^ x 1/2)", 1, 4, 1, 2},
      {"(^ x -1)", 1, 2, 0.5, 1},
      {"(^ x -2)", 1, 2, 0.25, 1},
      {"(^ x 0)", -3, 3, 1, 1},
      {"(abs x)", -2, -1, 1, 2},
      {"(abs x)", 1, 2, 1, 2},
      {"(ln x)", 2, 3, 0.6931471805599453, 1.0986122886681098},
  };
  for (const Case& c : cases) {
    auto m = model(c.e, c.a, c.b);
    // The streamed m.error() is evaluated only when the assertion fails, so it is not read from a
    // result that holds a model.
    ASSERT_TRUE(m) << c.e << ": " << m.error().message();
    const ArbBall r = m->range();
    EXPECT_LE(r.lower_f64(), c.lo) << c.e;
    EXPECT_GE(r.upper_f64(), c.hi) << c.e;
    // Tight on a narrow box: order 6 on a width of 1/64.
    auto narrow = model(c.e, c.b - 1.0 / 64, c.b);
    ASSERT_TRUE(narrow) << c.e;
    // The allowed width grows with the size of the function. For exp it is (1 + 7.389)/32 ≈ 0.262,
    // against a true width of about 0.115 on [2 − 1/64, 2].
    EXPECT_LT(narrow->range().upper_f64() - narrow->range().lower_f64(), (1 + std::fabs(c.hi)) / 32) << c.e;
  }
  // Exponent 0 gives the exact constant 1 even though the box contains x = 0.
  EXPECT_TRUE(model("(^ x 0)", -3, 3)->remainder.is_exact());
  // exp of a model with an infinite remainder.
  TaylorModel wide = *model("x", 1, 2);
  wide.remainder = ArbBall::whole_line(128);
  // The label names the argument, not the result: an unbounded input is refused as such.
  EXPECT_EQ(taylor::rule_exp(wide).error(), ValidatedError::not_finite("exp argument"));
  // A box that merely touches 0 is refused, and the name passed in becomes part of the text.
  EXPECT_EQ(expint::log_guard_ball(*model("x", 0, 1), "Ci").error().text(), "Ci(x) is complex for x ≤ 0");
  EXPECT_TRUE(expint::log_guard_ball(*model("x", 1, 2), "Chi"));
}

TEST_F(Rules, LiteralsEncloseTheirExactValues) {
  // Two integers beyond any precision that cancel to 1.
  const BigInt big = *BigInt::parse("123456789012345678901234567890123456789012345678901");
  BigInt big_plus_one;
  // These integers need 167 bits. Rounded to 128 bits or fewer, big and big + 1 can become the
  // same number, so an enclosure that dropped the rounding error would give 0 and miss the true
  // sum 1.
  mpz_add_ui(big_plus_one.get(), big.get(), 1);
  BigInt minus_big;
  mpz_neg(minus_big.get(), big.get());
  const ExprId sum = pool.add({pool.integer_big(big_plus_one), pool.integer_big(minus_big)});
  // A 200-bit Float minus its exact rational 1/10: zero lies in the enclosure.
  BigFloat tenth(200);
  mpfr_set_ui(tenth.get(), 1, MPFR_RNDN);
  mpfr_div_ui(tenth.get(), tenth.get(), 10, MPFR_RNDN);
  BigRat exact;
  // mpfr_get_q converts exactly, so this is the value of the rounded 200-bit float rather than
  // 1/10 itself. That makes the true difference exactly zero.
  mpfr_get_q(exact.get(), tenth.get());
  const ExprId diff = pool.add({pool.float_big(tenth), pool.from_big_rational(-exact)});
  for (std::uint32_t prec : {16u, 64u, 128u}) {
    // Neither expression uses x, but setup_box refuses a box without variables.
    auto ctx = taylor::setup_box(pool, std::vector<taylor::BoxEntry>{{x, ball::float_from_d(0, 64), ball::float_from_d(1, 64)}}, 4, prec);
    EXPECT_TRUE(inside(taylor::from_expr(*ctx, sum)->range(), 1)) << prec;
    EXPECT_TRUE(taylor::from_expr(*ctx, diff)->range().contains_zero()) << prec;
  }
}

// Random expressions over random boxes: the model's range must meet the
// 256-bit ball value of the expression at every sample point.
class RandomExpr {
 public:
  RandomExpr(ExprPool& pool, ExprId x, ExprId y, std::mt19937_64& rng) : pool_(pool), x_(x), y_(y), rng_(rng) {}
  // At depth 0 only the three leaf cases can be drawn. Above that, leaves remain possible, so a
  // branch can end early, and each recursive call lowers depth, so the recursion ends.
  ExprId make(int depth) {
    const int pick = depth <= 0 ? static_cast<int>(rng_() % 3) : static_cast<int>(rng_() % 11);
    switch (pick) {
      case 0: return rng_() % 2 ? x_ : y_;
      // The cast comes before the subtraction because rng_() is unsigned: 0 − 3 would wrap around
      // instead of giving −3.
      case 1: return pool_.integer(static_cast<std::int32_t>(rng_() % 7) - 3);
      case 2: {
        if (rng_() % 2) return pool_.rational(static_cast<std::int32_t>(rng_() % 9) + 1, 7);
        BigFloat third(200);  // 200 significant bits, far beyond the working precision
        mpfr_set_ui(third.get(), 1, MPFR_RNDN);
        mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
        return pool_.float_big(std::move(third));
      }
      // Inside braces the language evaluates left to right, so the two make calls draw from the
      // generator in a fixed order.
      case 3: case 4: return pool_.add({make(depth - 1), make(depth - 1)});
      case 5: case 6: return pool_.mul({make(depth - 1), make(depth - 1)});
      // Exponents run from −1 to 3, so reciprocals occur and may be refused when the base's
      // enclosure contains zero.
      case 7: return pool_.pow(make(depth - 1), pool_.integer(static_cast<std::int32_t>(rng_() % 5) - 1));
      case 8: return pool_.func("exp", {pool_.mul({pool_.rational(1, 3), make(depth - 1)})});
      // Adding 4 moves many arguments into the domain of log and sqrt but does not guarantee it.
      // The test skips the trials that are refused.
      case 9: return pool_.func(rng_() % 2 ? "log" : "sqrt", {pool_.add({pool_.integer(4), make(depth - 1)})});
      default: return pool_.func("abs", {make(depth - 1)});
    }
  }

 private:
  // Pool and generator are held by reference, so both must outlive this object, and its draws
  // share one sequence with the box endpoints drawn in the test.
  ExprPool& pool_;
  ExprId x_, y_;
  std::mt19937_64& rng_;
};

TEST_F(Rules, RandomModelsContainPointValues) {
  std::mt19937_64 rng(58);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  RandomExpr gen(pool, x, y, rng);
  int checked = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const ExprId e = gen.make(3);
    double a = u(rng), b = u(rng), c = u(rng), d = u(rng);
    // setup_box refuses lo > hi, so the random endpoints are sorted first.
    if (a > b) std::swap(a, b);
    if (c > d) std::swap(c, d);
    const std::uint32_t prec = std::array<std::uint32_t, 3>{16, 64, 128}[trial % 3];
    std::vector<taylor::BoxEntry> box{{x, ball::float_from_d(a, 64), ball::float_from_d(b, 64)},
                                      {y, ball::float_from_d(c, 64), ball::float_from_d(d, 64)}};
    // Order and precision both follow from trial: trial 4 has order 1 + 4 = 5 and, as 4 % 3 = 1, a
    // precision of 64 bits. Orders stay in 1 to 6, within the accepted range.
    auto ctx = taylor::setup_box(pool, box, 1 + trial % 6, prec);
    auto m = taylor::from_expr(*ctx, e);
    if (!m) continue;
    const ArbBall r = m->range();
    // x runs from a to b while y runs from d down to c, so the samples follow one diagonal of the
    // box: corner (a, d) at k = 0, the centre at k = 2, corner (b, c) at k = 4.
    for (int k = 0; k <= 4; ++k) {
      BallEnv env(256);
      env.bind(x, ArbBall::from_f64(a + (b - a) * k / 4, 256));
      env.bind(y, ArbBall::from_f64(d - (d - c) * k / 4, 256));
      auto v = env.eval(e, pool);
      // A failed evaluation or a whole-line ball says nothing about the value, so the point is not
      // counted.
      if (!v || v->is_whole_line()) continue;
      ++checked;
      // Both intervals enclose the same true value and so must overlap. Containment would be too
      // strict, since v has a radius of its own. With r = [1, 2] and v = [2.1, 2.2] the second
      // check fails.
      EXPECT_LE(r.lower_f64(), v->upper_f64()) << trial;
      EXPECT_GE(r.upper_f64(), v->lower_f64()) << trial;
    }
  }
  // Refused trials and skipped points would otherwise let the test pass with almost nothing
  // compared. At most 300 · 5 = 1500 points can count.
  EXPECT_GT(checked, 300);
}

}  // namespace
}  // namespace vantorel
