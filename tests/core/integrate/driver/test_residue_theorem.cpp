// The whole-line residue route: its auxiliary operations, the divergence
// and decline texts, and the whole route with and without an enclosure
// provider; residues at a point and their errors.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "core/eval/eval.hpp"
#include "core/integrate/driver/bounds.hpp"
#include "core/integrate/driver/definite.hpp"
#include "core/integrate/driver/residue_theorem.hpp"
#include "core/kernel/display.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel::residue_theorem {
namespace {

// Checks whole-line residue integration bottom up: the square-root and half-plane tests, the value
// formulas by degree, the full route with its definite-integral entry, and last the residues at
// single Gaussian points. Integrands are s-expressions interned in a pool, and most results are
// evaluated to double and compared with closed forms. The enclosure provider lives outside the
// fixture, so the fixture removes it after each test, and a test that expects a value from the
// route installs it first.
class RealLine : public ::testing::Test {
 protected:
  void TearDown() override { bounds::uninstall_providers(); }
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
  // A wrong alternative records a failure with its reason and yields NaN, which fails the caller's
  // comparison too instead of dereferencing a null pointer. The streamed message is evaluated only
  // on failure, so its std::get calls do not run for a Value.
  double value_of(const RealLineOutcome& o) {
    auto* v = std::get_if<Value>(&o);
    EXPECT_TRUE(v) << (std::holds_alternative<NotApplicable>(o) ? std::get<NotApplicable>(o).reason
                                                                : std::get<Divergent>(o).message);
    return v ? *eval::eval_f64(v->value, pool, {}) : NAN;
  }
};

// Coefficients run from the constant term upwards: qp({4, 0, 1}) is x² + 4.
QPoly qp(std::initializer_list<long> c) {
  QPoly p;
  for (long v : c) p.push_back(BigRat(BigInt(v), BigInt(1)));
  return QPoly::trim(p);
}

TEST_F(RealLine, ExactSqrtAndHurwitz) {
  struct Sq {
    long a, b;
    const char* text;
  };
  for (const Sq& c : {Sq{4, 9, "2/3"}, Sq{8, 1, "2*2^(1/2)"}, Sq{1, 2, "1/2*2^(1/2)"}, Sq{3, 1, "3^(1/2)"}}) {
    auto r = exact_sqrt(BigRat(BigInt(c.a), BigInt(c.b)), pool);
    ASSERT_TRUE(r);
    EXPECT_NEAR(*eval::eval_f64(*r, pool, {}), std::sqrt(double(c.a) / c.b), 1e-15) << c.text;
  }
  EXPECT_FALSE(exact_sqrt(BigRat(BigInt(-1), BigInt(1)), pool));
  EXPECT_FALSE(exact_sqrt(BigRat(), pool));
  EXPECT_TRUE(is_hurwitz(qp({1, 1})));             // s + 1
  EXPECT_TRUE(is_hurwitz(qp({6, 11, 6, 1})));      // (s+1)(s+2)(s+3)
  EXPECT_TRUE(is_hurwitz(qp({-1, -1})));           // −(s + 1)
  EXPECT_FALSE(is_hurwitz(qp({-1, 1})));           // s − 1
  EXPECT_FALSE(is_hurwitz(qp({1, 0, 1})));         // s² + 1: roots on the axis
  EXPECT_FALSE(is_hurwitz(qp({1, 0, 0, 0, 1})));   // s⁴ + 1
  // A nonzero constant has no roots and passes vacuously, while the zero polynomial is refused.
  EXPECT_TRUE(is_hurwitz(qp({5})));
  EXPECT_FALSE(is_hurwitz(QPoly{}));
}

TEST_F(RealLine, BranchesGiveTheKnownValues) {
  // Even numerator and denominator, values over π.
  struct Case {
    QPoly num, den;
    double over_pi;
  };
  // The fifth row is (x² + 2)/((x² + 1)(x² + 2)) = 1/(x² + 1) in disguise: its over_pi is (1 +
  // 2/√2)/√(3 + 2√2), and since √(3 + 2√2) = 1 + √2 it comes to 1. The last denominator is (x² +
  // 1)(x² + 4)(x² + 9).
  const Case cases[] = {
      {qp({1}), qp({1, 0, 1}), 1.0},
      {qp({1}), qp({4, 0, 1}), 0.5},
      {qp({1}), qp({1, 0, 0, 0, 1}), 1 / std::sqrt(2.0)},
      {qp({1}), qp({4, 0, 0, 0, 1}), 0.25},
      {qp({2, 0, 1}), qp({2, 0, 3, 0, 1}), (1 + 2 / std::sqrt(2.0)) / (1 + std::sqrt(2.0)) * 1.0},
      {qp({1}), qp({36, 0, 49, 0, 14, 0, 1}), 1.0 / 60},
  };
  for (const Case& c : cases) {
    const auto deg = QPoly::degree(c.den);
    Reasoned v = deg == 2 ? quadratic_value(c.num, c.den, pool)
                 : deg == 4 ? quartic_value(c.num, c.den, pool)
                            : spectral_value(c.num, c.den, pool);
    ASSERT_TRUE(v) << v.error();
    EXPECT_NEAR(*eval::eval_f64(*v, pool, {}), M_PI * c.over_pi, 1e-12);
  }
  // (x⁴ + 1)(x² + 1): s⁴ + 1 has roots in both half-planes.
  auto no = spectral_value(qp({1}), QPoly::mul(qp({1, 0, 0, 0, 1}), qp({1, 0, 1})), pool);
  ASSERT_FALSE(no);
  EXPECT_NE(no.error().find("the irreducible factor of degree 4 has roots in both half-planes"), std::string::npos);
  EXPECT_NE(no.error().find("this one is degree 6)"), std::string::npos);
}

TEST_F(RealLine, DivergenceAndCapTexts) {
  // Convergence needs the denominator degree to exceed the numerator degree by at least 2; x/(x² +
  // 1) has a gap of 1.
  auto deficit = integrate_rational_real_line(s("(* x (^ (+ (^ x 2) 1) -1))"), x, pool);
  ASSERT_TRUE(std::holds_alternative<Divergent>(deficit));
  EXPECT_NE(std::get<Divergent>(deficit).message.find("but here deg = 2 and 1: the integrand decays like x^(-1)"),
            std::string::npos);
  auto roots = integrate_rational_real_line(s("(^ (+ (^ x 3) (* -1 x)) -1)"), x, pool);  // roots −1, 0, 1
  ASSERT_TRUE(std::holds_alternative<Divergent>(roots));
  // The message names the leftmost root and counts the rest; the rational root −1 has an interval
  // of zero width.
  EXPECT_NE(std::get<Divergent>(roots).message.find("(isolated in [-1, -1] and 2 more)"), std::string::npos)
      << std::get<Divergent>(roots).message;
  // x²⁵ + 1 also vanishes at −1, yet the answer is the cap and not divergence, so the degree check
  // takes precedence over real poles.
  auto cap = integrate_rational_real_line(s("(^ (+ (^ x 25) 1) -1)"), x, pool);
  ASSERT_TRUE(std::holds_alternative<NotApplicable>(cap));
  EXPECT_EQ(std::get<NotApplicable>(cap).reason, "denominator degree 25 exceeds the residue route's cap of 24");
}

TEST_F(RealLine, ValuesNeedAnEnclosure) {
  const ExprId f = s("(^ (+ (^ x 2) 1) -1)");
  auto declined = integrate_rational_real_line(f, x, pool);
  ASSERT_TRUE(std::holds_alternative<NotApplicable>(declined));
  EXPECT_EQ(std::get<NotApplicable>(declined).reason,
            "the residue-theorem value could not be cross-checked against a rigorous numeric enclosure of the "
            "integral, so it is not returned");
  bounds::install_sampled_test_providers();
  EXPECT_NEAR(value_of(integrate_rational_real_line(f, x, pool)), M_PI, 1e-14);
  // Not an even integrand: with x = u − 1/2 the denominator is u² + 3/4, which gives π/√(3/4) =
  // 2π/√3.
  EXPECT_NEAR(value_of(integrate_rational_real_line(s("(^ (+ (^ x 2) x 1) -1)"), x, pool)), 2 * M_PI / std::sqrt(3.0),
              1e-13);
  EXPECT_NEAR(value_of(integrate_rational_real_line(s("(^ (* (+ (^ x 2) 1) (+ (^ x 2) 4) (+ (^ x 2) 9)) -1)"), x, pool)),
              M_PI / 60, 1e-15);
  // An odd integrand that decays like x⁻³ integrates to exactly zero, hence equality rather than a
  // tolerance.
  EXPECT_EQ(value_of(integrate_rational_real_line(s("(* x (^ (+ (^ x 4) 1) -1))"), x, pool)), 0.0);
  // The removable real root is cancelled first.
  EXPECT_NEAR(value_of(integrate_rational_real_line(s("(* (+ x -1) (^ (* (+ x -1) (+ (^ x 2) 1)) -1))"), x, pool)),
              M_PI, 1e-14);
}

TEST_F(RealLine, DefiniteEntryUsesTheRouteOrFallsBackWithItsReason) {
  const ExprId f = s("(^ (+ (^ x 2) 1) -1)");
  const ExprId inf = pool.pos_infinity(), minf = pool.mul({pool.integer(-1), inf});
  // The order matters: this call must see no provider so that it falls back, while the same call
  // after the installation takes the route.
  auto fallback = engine::integrate_definite(f, x, minf, inf, pool, testing::production_integrator());
  bounds::install_sampled_test_providers();
  auto route = engine::integrate_definite(f, x, minf, inf, pool, testing::production_integrator());
  ASSERT_TRUE(route);
  // Both paths give π, so the value cannot tell them apart; the single step and its rule name can.
  ASSERT_EQ(route->steps.size(), 1u);
  EXPECT_STREQ(route->steps[0].rule, "residue_theorem");
  EXPECT_EQ(route->steps[0].before, f);
  // Without a provider the fundamental theorem answers (atan has limits).
  ASSERT_TRUE(fallback) << fallback.error().message();
  EXPECT_NEAR(*eval::eval_f64(fallback->value, pool, {}), M_PI, 1e-14);
  auto divergent = engine::integrate_definite(s("(* x (^ (+ (^ x 2) 1) -1))"), x, minf, inf, pool,
                                               testing::production_integrator());
  ASSERT_FALSE(divergent);
  EXPECT_TRUE(divergent.error().text().starts_with("divergent integral: ∫_{-∞}^{∞} of a rational function"));
}

TEST(Residue, ValuesAndErrors) {
  ExprPool pool;
  testing::Sexpr s{pool};
  const ExprId x = s("x");
  const auto at = [](long re, long im) { return GaussRat{BigRat(BigInt(re), BigInt(1)), BigRat(BigInt(im), BigInt(1))}; };
  const auto text = [&](const char* f, GaussRat p) {
    auto r = residue(s(f), x, p, pool);
    return r ? fmt::format("{}", ExprDisplay{pool, *r}) : r.error().message();
  };
  EXPECT_EQ(text("(^ x -1)", at(0, 0)), "1");
  EXPECT_EQ(text("(^ x -2)", at(0, 0)), "0");
  // The simple pole at i has residue 1/(2i) = −i/2. Comparing ids demands this exact form, not
  // just an equal value.
  EXPECT_EQ(residue(s("(^ (+ (^ x 2) 1) -1)"), x, at(0, 1), pool), pool.mul({pool.rational(-1, 2), pool.imaginary_unit()}));
  EXPECT_EQ(text("(*! x (^ x -1))", at(0, 0)), "0");
  EXPECT_EQ(text("(^ (+ x -1) -1)", at(2, 0)), "0");
  EXPECT_EQ(text("(* (sin x) (^ x -1))", at(0, 0)), "residue: not a rational function of the variable");
  // The largest accepted pole order is 32: order 33 is an error although its residue would also be
  // 0.
  EXPECT_EQ(text("(^ x -33)", at(0, 0)), "residue: pole order 33 too high");
  EXPECT_EQ(text("(^ x -32)", at(0, 0)), "0");
  auto e = residue(s("(^ x -40)"), x, at(0, 0), pool);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code(), "E-RESIDUE-003");
  EXPECT_EQ(e.error().remediation(), "pole order exceeds supported bound; essential singularities are out of scope");
  EXPECT_EQ(text("(*! 1 (^ 0 -1))", at(0, 0)), "residue: not a rational function of the variable");
}

}  // namespace
}  // namespace vantorel::residue_theorem
