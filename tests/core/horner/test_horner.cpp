// Horner form, the C printer, the StableHLO lowering and the SVG plot at
// the engine level (the Python tests compile and run what they print).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/function.hpp"
#include "core/horner/horner.hpp"
#include "core/kernel/display.hpp"
#include "core/stablehlo/stablehlo.hpp"
#include "core/svg/svg.hpp"

using namespace vantorel;

namespace {

// Compares exact output text and node ids from the Horner rewrite, the C printer, the StableHLO
// lowering and the SVG plot, so a change in spacing, bracketing or operand order fails here. The
// fixture owns one expression pool with x and y ready. Expressions are built in it and handed to
// the engine along with the pool, and results come back as an id, a string or an error. Expected
// trees must be built in the same pool, because equality of trees is tested as equality of ids.
struct ExportFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x");
  ExprId y = pool.symbol("y");
  ExprId I(long v) { return pool.integer_big(BigInt(v)); }
  ExprId pow2(int e) {  // 2^e + 0, as an integer node
    BigInt z;
    // GMP writes straight into the BigInt, so the power is exact where a double or a long could
    // run out. A negative e would become a huge unsigned exponent.
    mpz_ui_pow_ui(z.get(), 2, static_cast<unsigned long>(e));
    return pool.integer_big(z);
  }
  // Turns a refusal into text beginning "error: ", so one string comparison covers success and
  // failure alike. The emit state is local: if the printer hoists a call into a temporary, its
  // line is lost and just the name comes back. Tests that need those lines build their own state.
  std::string c(ExprId e, std::vector<ExprId> vars = {}, std::vector<std::string> names = {}) {
    if (vars.empty()) vars = {x}, names = {"x"};
    auto st = horner::CEmitState::with_names(vars, names);
    auto t = horner::c_expr(e, st, pool);
    return t ? *t : "error: " + t.error().message();
  }
};

}  // namespace

TEST_F(ExportFixture, HornerNestsEveryCoefficient) {
  // x^3 - 1: every lower coefficient stays, the innermost factor is 1.
  auto h = horner::horner(pool.add({pool.pow(x, I(3)), I(-1)}), x, pool);
  ASSERT_TRUE(h);
  // Built from the inside out as -1 + x*(0 + x*(0 + x*1)). At x = 2 this gives -1 + 2*(0 + 2*(0 +
  // 2*1)) = 7, which is 2^3 - 1. The zeros stand for the missing x and x^2 terms.
  const ExprId want = pool.add({I(-1), pool.mul({x, pool.add({I(0), pool.mul({x, pool.add({I(0), pool.mul({x, I(1)})})})})})});
  EXPECT_EQ(*h, want);
  EXPECT_EQ(*horner::horner(I(7), x, pool), I(7));
  EXPECT_EQ(*horner::horner(pool.add({x, pool.mul({I(-1), x})}), x, pool), I(0));
  const ExprId xy = pool.mul({x, y});
  // Counted after xy exists, since building the input adds nodes itself. Any growth from here on
  // comes from the failed conversion.
  const std::uint64_t before = pool.len();
  auto bad = horner::horner(xy, x, pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(std::get<PolyConversionError>(bad.error()).message(), "unexpected free symbol 'y' in polynomial expression");
  EXPECT_EQ(pool.len(), before);  // nothing created on failure
  // A degree of millions makes as many nodes: it stops on the step budget.
  budget::Scope scope(budget::Budget{.max_steps = 1000});
  auto big = horner::horner(pool.pow(x, I(1 << 20)), x, pool);
  ASSERT_FALSE(big);
  EXPECT_TRUE(std::holds_alternative<budget::BudgetExceeded>(big.error()));
}

TEST_F(ExportFixture, CPowersAndWideExponents) {
  // Small integer powers become products, while 65 and -65 go to pow. For x^(1/2), sqrt(-INFINITY)
  // would be NaN where pow gives INFINITY, and adding 0.0 turns a negative zero into a positive
  // one, as pow does. Integers round to the nearest double: 9007199254740993 is 2^53 + 1, a tie
  // that goes to 9007199254740992, and 400 nines overflow to infinity with the sign kept.
  const std::pair<ExprId, const char*> cases[] = {
      {pool.pow(x, I(2)), "(x * x)"},
      {pool.pow(x, I(3)), "(x * x * x)"},
      {pool.pow(x, I(-1)), "(1.0 / x)"},
      {pool.pow(x, I(0)), "1.0"},
      {pool.pow(x, I(1)), "x"},
      {pool.pow(x, I(4)), "((x * x) * (x * x))"},
      {pool.pow(x, I(65)), "pow(x, 65.0)"},
      {pool.pow(x, I(-65)), "pow(x, -65.0)"},
      {pool.pow(x, pool.rational(1, 2)), "(x == -INFINITY ? INFINITY : sqrt(x) + 0.0)"},
      {pool.pow(x, pool.rational(3, 2)), "pow(x, 1.5)"},
      {pool.integer_big(*BigInt::parse("9007199254740993")), "9007199254740992.0"},
      {pool.integer_big(*BigInt::parse("10000000000000000")), "1e16"},
      {pool.integer_big(*BigInt::parse("-" + std::string(400, '9'))), "-INFINITY"},
      {pool.float_(1e-5, 53), "1e-5"},
      {pool.rational(1, 3), "0.3333333333333333"},
  };
  for (auto [e, want] : cases) EXPECT_EQ(c(e), want) << want;
  BigInt odd, even;
  // Near 2^60 doubles lie at least 128 apart, so 2^60 + 1 and 2^60 + 2 both round to 2^60 and the
  // exponent's parity is lost to pow. The odd case therefore takes fabs and restores the sign with
  // copysign. The even case needs fabs alone, and 2^60 itself is exact and uses plain pow.
  mpz_ui_pow_ui(odd.get(), 2, 60);
  mpz_add_ui(odd.get(), odd.get(), 1);
  mpz_add_ui(even.get(), odd.get(), 1);
  // These calls are long: the temporary holds the text.
  const std::pair<ExprId, const char*> wide[] = {
      {pool.pow(x, pool.integer_big(odd)), "copysign(pow(fabs(x), 1.152921504606847e18), x)"},
      {pool.pow(x, pool.integer_big(even)), "pow(fabs(x), 1.152921504606847e18)"},
      {pool.pow(x, pow2(60)), "pow(x, 1.152921504606847e18)"}};
  for (auto [e, want] : wide) {
    // A new state for each case restarts the numbering at _t0 and keeps earlier lines out of the
    // comparison.
    auto st = horner::CEmitState::with_names(std::vector{x}, std::vector<std::string>{"x"});
    EXPECT_EQ(*horner::c_expr(e, st, pool), "_t0");
    EXPECT_EQ(st.lines, std::vector<std::string>{"    double _t0 = " + std::string(want) + ";"});
  }
}

TEST_F(ExportFixture, CHoistsLongCallsAtTheBoundary) {
  ExprPool p;
  const ExprId a = p.symbol("alpha"), b = p.symbol("beta"), g = p.symbol("gam"), ga = p.symbol("ga");
  const std::vector<ExprId> vars{a, b, g, ga};
  const std::vector<std::string> names{"alpha", "beta", "gam", "ga"};
  // The printed call sin((alpha + beta + gam)) has 25 characters and is hoisted. With ga in place
  // of gam it has 24 and stays inline, so renaming a symbol here would move the test off the
  // boundary.
  auto long_call = horner::emit_c_expr(p.func(fn::sin, {p.add({a, b, g})}), vars, names, "f", p);
  ASSERT_TRUE(long_call);
  EXPECT_EQ(*long_call,
            "double f(double alpha, double beta, double gam, double ga) {\n"
            "    double _t0 = sin((alpha + beta + gam));\n    return _t0;\n}\n");
  auto short_call = horner::emit_c_expr(p.func(fn::sin, {p.add({a, b, ga})}), vars, names, "f", p);
  EXPECT_NE(short_call->find("return sin((alpha + beta + ga));"), std::string::npos);
  // A shared call is printed once and reused by every output.
  const ExprId s = p.func(fn::sin, {p.add({a, b, g})});
  auto vec = horner::emit_c_vec(std::vector{s, p.mul({s, s})}, vars, names, "v", p);
  EXPECT_EQ(*vec,
            "void v(double alpha, double beta, double gam, double ga, double *out) {\n"
            "    double _t0 = sin((alpha + beta + gam));\n    out[0] = _t0;\n"
            "    out[1] = (_t0 * _t0);\n}\n");
  // A node pasted twice is held in one temporary.
  const ExprId sq = p.pow(p.add({a, b}), p.integer(2));
  // Squaring repeats its base in the text, so the sum gets a temporary although it is short. A
  // plain symbol needs none: x^2 prints as (x * x).
  EXPECT_EQ(*horner::emit_c_expr(p.add({sq, p.integer(1)}), vars, names, "f", p),
            "double f(double alpha, double beta, double gam, double ga) {\n"
            "    double _t0 = (alpha + beta);\n    return ((_t0 * _t0) + 1.0);\n}\n");
  EXPECT_EQ(*horner::emit_c_vec({}, std::vector{a}, std::vector<std::string>{"a"}, "g", p),
            "void g(double a, double *out) {\n\n}\n");
}

TEST_F(ExportFixture, CFunctionsConditionsAndRefusals) {
  // Both comparisons are false for zero and for NaN, so either one yields 0.0.
  EXPECT_EQ(c(pool.func(fn::sign, {x})), "((x) > 0.0 ? 1.0 : ((x) < 0.0 ? -1.0 : 0.0))");
  EXPECT_EQ(c(pool.func(fn::abs, {x})), "fabs(x)");
  EXPECT_EQ(c(pool.func(fn::gamma, {x})), "tgamma(x)");
  EXPECT_EQ(c(pool.func("log10", {x})), "log10(x)");
  EXPECT_EQ(c(pool.func(fn::max, {x, I(1)})), "fmax(x, 1.0)");
  // Branches become nested conditionals in the order given, with the default 5 in the innermost
  // else. At x = 7 the first test fails, the second fails because x > 5, and the result is 5.0.
  const ExprId pw = pool.piecewise({{pool.lt(x, I(0)), pool.mul({x, I(-1)})},
                                    {pool.pred_and({pool.ge(x, I(0)), pool.pred_not(pool.gt(x, I(5)))}), x}},
                                   I(5));
  EXPECT_EQ(c(pw), "(((x) < (0.0)) ? ((x * -1.0)) : (((((x) >= (0.0) && !((x) > (5.0)))) ? (x) : (5.0))))");
  // The same name printed as fmax with two arguments above, so the argument count decides as well
  // as the name.
  EXPECT_EQ(c(pool.func(fn::max, {x})), "error: function 'max' has no C math.h equivalent");
  EXPECT_EQ(c(pool.func(fn::asinh, {x})), "error: function 'asinh' has no C math.h equivalent");
  EXPECT_EQ(c(pool.mul({pool.pi(), x})), "error: symbol 'pi' is not listed in the vars/var_names parameter");
  const ExprId gt = pool.gt(x, I(0));
  EXPECT_EQ(c(gt), "error: expression node not supported in C emission: " + debug_text(pool.node(gt)));
  EXPECT_EQ(c(pool.piecewise({{I(1), x}}, I(0))),
            "error: expression node not supported in C emission: expected a Predicate node in condition position");
  // A listed non-symbol is a parameter wherever that node occurs.
  EXPECT_EQ(c(pool.add({pool.pow(x, I(2)), I(1)}), {pool.pow(x, I(2))}, {"v"}), "(1.0 + v)");
}

TEST_F(ExportFixture, EmitCHornerText) {
  // The text nests as 1 + x*(2 + x*3). At x = 2 that is 1 + 2*(2 + 6) = 17, equal to 12 + 4 + 1.
  const ExprId p = pool.add({pool.mul({I(3), pool.pow(x, I(2))}), pool.mul({I(2), x}), I(1)});
  EXPECT_EQ(*horner::emit_c(p, x, "x", "eval_poly", pool),
            "double eval_poly(double x) {\n    return 1.0 + x * (2.0 + x * (3.0));\n}\n");
  EXPECT_EQ(*horner::emit_c(I(0), x, "t", "z", pool), "double z(double t) {\n    return 0.0;\n}\n");
  EXPECT_EQ(*horner::emit_c(I(5), x, "t", "z", pool), "double z(double t) {\n    return 5.0;\n}\n");
  // This printer goes through a polynomial with integer coefficients, so 1/2 is refused here
  // although the general C printer writes rationals as decimals.
  EXPECT_EQ(std::get<PolyConversionError>(horner::emit_c(pool.mul({pool.rational(1, 2), x}), x, "x", "f", pool).error())
                .message(),
            "non-integer coefficient (rational or float) in polynomial");
}

TEST(CIdentifiers, RefuseNonIdentifiersAndKeywords) {
  // The checker returns a message when it refuses a name and nothing when it accepts, so
  // EXPECT_FALSE means accepted.
  for (const char* ok : {"x", "_t", "eval_poly", "X9", "_"}) EXPECT_FALSE(horner::c_identifier_error("n", ok)) << ok;
  for (const char* bad : {"", "9x", "x y", "x;system(\"rm\")", "a-b", "α", "int", "return", "_Bool", "double",
                          "while", "NAN", "INFINITY", "FP_ZERO", "__asm__", "__LINE__", "_Foo", "main", "abs",
                          "float_t", "isnan", "sinf", "expm1l", "y0"})
    EXPECT_TRUE(horner::c_identifier_error("n", bad)) << bad;
  // The first argument selects the rule as well as labelling the message: the same "_f" is refused
  // as a function name and accepted as a parameter name.
  EXPECT_TRUE(horner::c_identifier_error("fn_name", "_f"));  // file scope
  EXPECT_FALSE(horner::c_identifier_error("var_name", "_f"));
  EXPECT_EQ(*horner::c_identifier_error("fn_name", std::string(300, 'a')),
            "fn_name must be at most 255 bytes long (got 300)");
  EXPECT_EQ(*horner::c_identifier_error("fn_name", "int"), "fn_name must not be a C keyword, got 'int'");
  EXPECT_FALSE(stablehlo::function_name_error("main$1.f"));
  EXPECT_TRUE(stablehlo::function_name_error("f(x)"));
  EXPECT_TRUE(stablehlo::function_name_error("1f"));
}

TEST_F(ExportFixture, StableHloLowering) {
  const std::vector<ExprId> in{x};
  EXPECT_EQ(*stablehlo::to_stablehlo(pool.func(fn::sin, {x}), in, "vantorel_fn", pool),
            "module {\n  func.func @vantorel_fn(%arg0: tensor<f64>) -> tensor<f64> {\n"
            "    %v0 = stablehlo.sine %arg0 : tensor<f64>\n    return %v0 : tensor<f64>\n  }\n}");
  // With no operations to print, the body keeps one line of four spaces, which the exact
  // comparison includes.
  EXPECT_EQ(*stablehlo::to_stablehlo(x, in, "f", pool),
            "module {\n  func.func @f(%arg0: tensor<f64>) -> tensor<f64> {\n    \n"
            "    return %arg0 : tensor<f64>\n  }\n}");
  for (ExprId bad : {pool.func(fn::asin, {x}), y, pool.float_(INFINITY, 53),
                     pool.piecewise({{pool.lt(x, I(0)), x}}, I(0))})
    EXPECT_TRUE(stablehlo::to_stablehlo(bad, in, "f", pool).error().starts_with("to_stablehlo cannot lower "))
        << debug_text(pool.node(bad));
  EXPECT_EQ(stablehlo::to_stablehlo(pool.func(fn::asin, {x}), in, "f", pool).error(),
            "to_stablehlo cannot lower asin(x): function 'asin' has no StableHLO lowering");
  EXPECT_EQ(stablehlo::to_stablehlo(pool.mul({x, y}), in, "f", pool).error(),
            "to_stablehlo cannot lower y: symbol 'y' is not among the inputs");
  // A shared node is lowered once: one line per distinct node.
  ExprId e = x;
  // Each round adds a square and a sum, about 60 nodes in all. Lowering the base twice per square
  // would end in 2^30 copies of x, far past the size limit below.
  for (int i = 0; i < 30; ++i) e = pool.add({pool.pow(e, I(2)), I(1)});
  EXPECT_LT(stablehlo::to_stablehlo(e, in, "f", pool)->size(), 6000u);
  EXPECT_EQ(stablehlo::hlo_literal(1e16), "1.0e16");
  EXPECT_EQ(stablehlo::hlo_literal(1e-7), "1.0e-7");
  EXPECT_EQ(stablehlo::hlo_literal(0.5), "0.5");
  EXPECT_EQ(stablehlo::hlo_literal(-3.0), "-3.0");
  EXPECT_EQ(stablehlo::hlo_literal(1.5e300), "1.5e300");
}

TEST_F(ExportFixture, SvgRangesAndPlaceholder) {
  // Equal ends, an infinity and a NaN are refused. So is -1.7e308 to 1.7e308: both ends are
  // finite, but the width of 3.4e308 overflows a double. A reversed range is accepted.
  EXPECT_TRUE(svg::range_error(1.0, 1.0));
  EXPECT_TRUE(svg::range_error(0.0, INFINITY));
  EXPECT_TRUE(svg::range_error(NAN, 1.0));
  EXPECT_TRUE(svg::range_error(-1.7e308, 1.7e308));
  EXPECT_FALSE(svg::range_error(1.0, -1.0));
  // Three samples fall at x = -1, 0 and 1 with values 1, 0 and 1. They map to 10, 320 and 630
  // across, and the larger value gets the smaller vertical coordinate, so 1 sits at 10 and 0 at
  // 390.
  auto doc = svg::plot_svg(pool, pool.pow(x, I(2)), x, {}, 3, -1.0, 1.0);
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->find("points=\"10.00,10.00 320.00,390.00 630.00,10.00\""), std::string::npos);
  // The argument -1 - x^2 is negative for every real x, so the logarithm has no real value to draw
  // and a text element appears at the centre of the plot.
  auto none = svg::plot_svg(pool, pool.func(fn::log, {pool.add({I(-1), pool.mul({I(-1), pool.pow(x, I(2))})})}),
                            x, {}, 300, 0.0, 1.0);
  EXPECT_NE(none->find("<text x=\"320\" y=\"200\""), std::string::npos);
  // Values spread beyond the double range still land inside the plot.
  auto wide = svg::plot_svg(pool, pool.mul({pool.float_(1.5e308, 53), x}), x, {}, 3, -1.0, 1.0);
  EXPECT_NE(wide->find("points=\"10.00,390.00 320.00,200.00 630.00,10.00\""), std::string::npos);
}
