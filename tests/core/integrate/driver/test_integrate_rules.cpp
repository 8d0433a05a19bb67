// The table-rule engine: results and step lists of the node-kind rules, the
// closed-form rules, and every decline text.
#include <gtest/gtest.h>

#include "core/integrate/driver/integrate.hpp"
#include "core/kernel/display.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

// Results are compared as ExprId values, so an expected expression must be interned in the same
// pool as the result. The parser s holds that pool, so pool has to stay declared before it.
class Rules : public ::testing::Test {
 protected:
  std::vector<std::string> rule_names() const {
    std::vector<std::string> out;
    for (const RewriteStep& st : steps) out.emplace_back(st.rule);
    return out;
  }
  // Calls the rule engine directly, without the other tiers of the driver. Clearing first means
  // that steps describes this call alone, which the tests that loop over cases depend on.
  std::expected<ExprId, IntegrateError> run(std::string_view f) {
    steps.clear();
    return engine::integrate_by_rules(s(f), s("x"), pool, steps, testing::production_integrator());
  }
  ExprPool pool;
  testing::Sexpr s{pool};
  std::vector<RewriteStep> steps;
};

TEST_F(Rules, NodeKindResultsAndSteps) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* f;
    const char* F;  // exactly as built, unsimplified
    Names rules;
  };
  // The expected forms keep unfolded arithmetic: the power rule turns x into x^2 times 2^-1, not
  // x^2/2. Inner integrals record their steps before the rule that combines them, so x + sin(x)
  // lists the power rule, then the sine, then the sum. A constant beside x*exp(x) is absorbed by
  // that rule as a last factor, without a constant-multiple step.
  const Case cases[] = {
      {"x", "(* (^ x 2) (^ 2 -1))", {"int_power_rule"}},
      {"3", "(* 3 x)", {"int_constant_rule"}},
      {"y", "(* y x)", {"int_constant_rule"}},
      {"(+ x (sin x))", "(+ (* (^ x 2) (^ 2 -1)) (* -1 (cos x)))", {"int_power_rule", "int_sin", "int_sum_rule"}},
      {"(* 5 (^ x 2))", "(* 5 (* (^ x 3) (^ 3 -1)))", {"int_power_rule", "int_constant_multiple_rule"}},
      {"(^ x -1)", "(log x)", {"log_rule"}},
      {"(^ (+ (* 2 x) 1) -1)", "(* (^ 2 -1) (log (+ (* 2 x) 1)))", {"int_linear_inv"}},
      {"(exp (+ (* 3 x) 2))", "(* (^ 3 -1) (exp (+ (* 3 x) 2)))", {"int_exp_linear"}},
      {"(cos x)", "(sin x)", {"int_cos"}},
      {"(exp x)", "(exp x)", {"int_exp"}},
      {"(log x)", "(+ (* x (log x)) (* -1 x))", {"int_log"}},
      {"(sin 2)", "(* (sin 2) x)", {"int_constant_rule"}},
      {"(^ 2 1/2)", "(* (^ 2 1/2) x)", {"int_constant_rule"}},
      {"(* x (exp x))", "(* (exp x) (+ x -1))", {"int_x_exp"}},
      {"(* 3 x (exp x))", "(* (exp x) (+ x -1) 3)", {"int_x_exp"}},
  };
  for (const Case& c : cases) {
    auto r = run(c.f);
    ASSERT_TRUE(r) << c.f << ": " << r.error().message();
    EXPECT_EQ(*r, s(c.F)) << c.f << " gave " << to_text(pool, *r);
    EXPECT_EQ(rule_names(), c.rules) << c.f;
    for (const RewriteStep& st : steps) EXPECT_TRUE(st.side_conditions.empty());
  }
  // The last step records the whole integrand and the returned antiderivative.
  auto r = run("(+ x (sin x))");
  // The outermost rule appends its step last, after those of the terms.
  EXPECT_EQ(steps.back().before, s("(+ x (sin x))"));
  EXPECT_EQ(steps.back().after, *r);
}

TEST_F(Rules, DeclineTexts) {
  struct Case {
    const char* f;
    const char* message;
  };
  // The exponent 9223372036854775807 is the largest 64-bit signed integer, so the n + 1 of the
  // power rule would not fit. The case must end in a decline, not in a wrapped exponent.
  const Case cases[] = {
      {"(^ (+ (^ x 2) 1) -1)", "∫ (expr)^(exp) where base or exp is non-trivial"},
      {"(^ x x)", "∫ (expr)^(exp) where base or exp is non-trivial"},
      {"(^ x 9223372036854775807)", "∫ (expr)^(exp) where base or exp is non-trivial"},
      {"(sqrt x)", "∫ sqrt(x) — not in the supported Risch subset"},
      {"(tan x)", "∫ tan(x)"},
      {"(sin (^ x 2))", "∫ sin(non-trivial arg) — no rule-engine chain rule; later tiers declined too"},
      {"(f x y)", "unsupported expression node"},
      {"(* x (exp x) (exp x))", ""},  // filled below: an irreducible product
      {"(+ x (tan x))", "∫ tan(x)"},  // a term's decline is the sum's
  };
  for (const Case& c : cases) {
    auto r = run(c.f);
    ASSERT_FALSE(r) << c.f;
    EXPECT_TRUE(r.error().is_plain_decline());
    std::string expected = c.message;
    // This decline quotes the integrand as the pool prints it, so its text is built at run time
    // instead of being spelled out in the table.
    if (expected.empty())
      expected = "∫ " + to_text(pool, s(c.f)) + " — irreducible product of var-dependent factors";
    EXPECT_EQ(r.error().text(), expected) << c.f;
  }
}

TEST_F(Rules, ClosedFormsAreCheckedAndNamed) {
  struct Case {
    const char* f;
    const char* rule;
  };
  const Case cases[] = {
      {"(* x (sin x))", "int_poly_trig_ibp"},
      {"(* (^ x 3) (cos (+ (* 2 x) 1)))", "int_poly_trig_ibp"},
      {"(* (exp x) (sin x))", "int_exp_trig_ibp"},
      {"(* 2 (exp (* 3 x)) (cos (+ x 1)))", "int_exp_trig_ibp"},
      {"(atan x)", "int_inverse_trig_ibp"},
      {"(^ (asin x) 2)", "int_inverse_trig_ibp"},
      {"(* 3 (acosh x))", "int_inverse_trig_ibp"},
  };
  for (const Case& c : cases) {
    auto r = run(c.f);
    ASSERT_TRUE(r) << c.f << ": " << r.error().message();
    // A closed form is one step even with a constant factor in front, as in 2*exp(3x)*cos(x + 1).
    ASSERT_EQ(steps.size(), 1u) << c.f;
    EXPECT_STREQ(steps[0].rule, c.rule);
    // Only a refuted antiderivative fails here. A verdict short of Exact is accepted.
    EXPECT_NE(engine::verify_antiderivative(*r, s(c.f), s("x"), pool), engine::Verdict::Failed) << c.f;
  }
}

TEST_F(Rules, InverseTrigonometricCaps) {
  // n > 12 and two matching factors pass the rule; the product then
  // declines as irreducible.
  for (const char* f : {"(^ (atan x) 13)", "(* (atan x) (asin x))"}) {
    auto r = run(f);
    ASSERT_FALSE(r) << f;
    for (const RewriteStep& st : steps) EXPECT_STRNE(st.rule, "int_inverse_trig_ibp");
  }
  // A match yields the function name and the exponent. Exponent 0 is no match, and the argument
  // must be x itself, so atan(2x) is refused too.
  EXPECT_EQ(engine::match_inverse_trig_power(s("(^ (acosh x) 4)"), s("x"), pool),
            (std::pair<std::string, std::int64_t>{"acosh", 4}));
  EXPECT_EQ(engine::match_inverse_trig_power(s("(^ (acosh x) 0)"), s("x"), pool), std::nullopt);
  EXPECT_EQ(engine::match_inverse_trig_power(s("(atan (* 2 x))"), s("x"), pool), std::nullopt);
}

TEST_F(Rules, NodeView) {
  using V = engine::NodeView::Kind;
  const ExprId x = s("x");
  struct Case {
    const char* e;
    V kind;
  };
  // The view is relative to x, which makes the symbol y a constant. It looks only at the top node,
  // though: 2^(1/2) is free of x and still comes back as Pow, so a caller that needs constancy has
  // to test for it separately.
  const Case cases[] = {{"x", V::Var},           {"y", V::Const},        {"3/4", V::Const},
                        {"2.5", V::Const},       {"(+ x 1)", V::Add},    {"(* 2 x)", V::Mul},
                        {"(^ x 2)", V::Pow},     {"(sin x)", V::Func},   {"(f x y)", V::Other},
                        {"(^ 2 1/2)", V::Pow}};
  for (const Case& c : cases) EXPECT_EQ(engine::node_view(pool, s(c.e), x).kind, c.kind) << c.e;
  // The conversion covers the full signed 64-bit range: -2^63 is accepted, while 2^63, one above
  // the maximum, gives no value instead of wrapping.
  EXPECT_EQ(engine::node_as_i64(pool, s("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(engine::node_as_i64(pool, pool.integer_big(*BigInt::parse("9223372036854775808"))), std::nullopt);
  EXPECT_EQ(engine::node_as_i64(pool, s("1/2")), std::nullopt);
}

}  // namespace
}  // namespace vantorel
