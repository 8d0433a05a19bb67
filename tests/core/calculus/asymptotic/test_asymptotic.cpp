// The asymptotics toolkit (gate, root finder, exact conversions, Bernoulli
// numbers, ℚ[x] arithmetic, constant fit), the structural leading power, the
// gate at large x, and the budget and limits of the Euler–Maclaurin sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/calculus/asymptotic/asymptotic.hpp"
#include "core/calculus/asymptotic/euler_maclaurin.hpp"
#include "core/calculus/asymptotic/singularity.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {
namespace {

namespace ac = asymptotic_common;

// With the default denominator of 1, q(3) is the integer 3 as a BigRat, which keeps the
// coefficient lists below short.
BigRat q(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }

// Gives each test a fresh pool. The pool must stay declared first: x and t are initialised from
// it, and members are initialised in declaration order.
struct AsymptoticFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x");
  ExprId t = asymptotic::expansion_symbol(pool);
  ExprId n(int v) { return pool.integer(v); }
  ExprId pw(ExprId b, int e) { return pool.pow(b, n(e)); }
  // Results are compared as ExprIds, so expected and actual expressions go through the same
  // simplifier first; otherwise two spellings of one value could differ.
  ExprId simp(ExprId e) { return rules::simplify(e, pool).value; }
};

// ---- the o()-gate --------------------------------------------------------------------------

TEST(OGate, CasesOfThePrefix) {
  const std::vector<double> pts{10, 100, 1000};
  // Samples a function at the three points, so references and terms line up index by index.
  auto at = [&](auto fn) {
    std::vector<double> v;
    for (double p : pts) v.push_back(fn(p));
    return v;
  };
  const auto inv = at([](double p) { return 1 / p; });
  const auto inv2 = at([](double p) { return 1 / (p * p); });
  const auto inv3 = at([](double p) { return 1 / (p * p * p); });
  // terms[i][j] is term i at pts[j], and expected is how many leading terms the gate keeps.
  struct Case {
    const char* what;
    std::vector<double> reference;
    std::vector<std::vector<double>> terms;
    std::size_t expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"exact single term", inv, {inv}, 1},
      {"two terms of a three-term quantity", at([](double p) { return 1 / p + 1 / (p * p) + 1 / (p * p * p); }),
       {inv, inv2}, 2},
      {"a zero term ends the prefix with itself", inv, {inv, {0, 0, 0}, inv3}, 2},
      {"a growing ratio is rejected", at([](double p) { return 1 / p + 1 / (p * p); }), {inv, at([](double p) {
         // After the first term 1/p² remains, which shrinks against 1/p. Subtracting this term
         // leaves (1 − ln p)/p², whose size relative to the term rises from about 0.57 at 10 to
         // 0.86 at 1000, so only the first term stays.
         return 1 / (p * p) * std::log(p);
       })},
       1},
      {"a remainder that does not shrink is rejected", at([](double p) { return 1 / p + 0.5 / p; }), {inv}, 0},
      {"a non-finite reference gives nothing", {1, inf, 1}, {inv}, 0},
      {"a later term larger than its predecessor", at([](double p) { return 1 / p + 1 / (p * p); }), {inv2, inv}, 0},
      {"a term list of the wrong length", inv, {{1, 2}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ac::o_gate_prefix(c.reference, c.terms, 4), c.expected) << c.what;
}

TEST(OGate, VerificationRowsSumTheFirstTerms) {
  // The last argument limits the sum to two terms: 1 + 1 = 2 at the first point and 2 + 1 = 3 at
  // the second. The third term, {5, 5}, must not enter. The error is taken relative to the
  // reference, |3 − 5| / 5.
  auto rows = ac::verification_rows({1, 2}, {3, 5}, {{1, 2}, {1, 1}, {5, 5}}, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(rows[0].approximation, 2);
  EXPECT_DOUBLE_EQ(rows[1].approximation, 3);
  EXPECT_DOUBLE_EQ(rows[1].relative_error, 2.0 / 5.0);
  // A count of 0 gives the empty sum 0. The reference is 0 as well, so the relative error is left
  // unchecked here.
  EXPECT_DOUBLE_EQ(ac::verification_rows({1}, {0}, {{0}}, 0)[0].approximation, 0);
}

// ---- roots -----------------------------------------------------------------------------------

TEST(PolyRoots, AgreeWithMpmathPolyroots) {
  using C = std::complex<double>;
  struct Case {
    // For example, {2, -3, 1} is x² − 3x + 2, with roots 1 and 2.
    std::vector<double> coefficients;  // constant first
    std::vector<C> roots;              // mpmath.polyroots
  };
  const std::vector<Case> cases = {
      {{2, -3, 1}, {{1, 0}, {2, 0}}},
      {{1, 0, 0, -1}, {{1, 0}, {-0.5, -0.8660254037844386}, {-0.5, 0.8660254037844386}}},
      {{-6, 11, -6, 1}, {{1, 0}, {2, 0}, {3, 0}}},
      {{1, 1, 1, 1, 1},
       {{-0.8090169943749475, 0.5877852522924731}, {-0.8090169943749475, -0.5877852522924731},
        {0.30901699437494745, -0.9510565162951535}, {0.30901699437494745, 0.9510565162951535}}},
      {{5, -2, 7, 0, 3},
       {{0.3309603064606979, -0.8789859660200399}, {0.3309603064606979, 0.8789859660200399},
        {-0.3309603064606979, -1.3340863741820725}, {-0.3309603064606979, 1.3340863741820725}}},
  };
  for (const Case& c : cases) {
    auto r = ac::poly_roots_f64(c.coefficients);
    ASSERT_TRUE(r);
    // The roots are matched in whatever order they come. As the expected ones are distinct and far
    // apart against 1e-9, equal sizes plus a match for each leave no room for a spurious root.
    ASSERT_EQ(r->size(), c.roots.size());
    for (C want : c.roots)
      EXPECT_TRUE(std::any_of(r->begin(), r->end(), [&](C got) { return std::abs(got - want) < 1e-9; }))
          << want.real() << " " << want.imag();
  }
  // A leading coefficient as small as 1e-301 counts as zero, so this is not a quadratic with a
  // double root at 0. Constants have an empty root list, which differs from the refusal given for
  // an empty coefficient list.
  EXPECT_EQ(ac::poly_roots_f64({0, 0, 1e-301}), std::vector<C>{});
  EXPECT_EQ(ac::poly_roots_f64({5}), std::vector<C>{});
  EXPECT_FALSE(ac::poly_roots_f64({}));
}

// ---- exact numbers ---------------------------------------------------------------------------

TEST_F(AsymptoticFixture, DoublesBecomeExactNumbersOnTheirGrid) {
  // The double 0.1 is not exactly 1/10; the conversion rounds to a decimal grid instead of
  // returning the exact binary fraction.
  EXPECT_EQ(ac::f64_to_expr(0.1, pool), pool.rational(1, 10));
  EXPECT_EQ(ac::f64_to_expr(0.5, pool), pool.rational(1, 2));
  EXPECT_EQ(ac::f64_to_expr(2.0, pool), n(2));
  EXPECT_EQ(ac::f64_to_expr(-0.5, pool), pool.rational(-1, 2));
  EXPECT_EQ(ac::round_to_scale(-2.5, BigInt(1)), q(-3));  // halves away from zero
  EXPECT_EQ(ac::round_to_scale(2.5, BigInt(1)), q(3));
  // Non-finite input becomes the integer 0 and not an error.
  EXPECT_EQ(ac::f64_to_expr(std::nan(""), pool), n(0));
  EXPECT_EQ(ac::f64_to_expr(std::numeric_limits<double>::infinity(), pool), n(0));
  // This conversion keeps 13 decimals: 1/3 becomes 3333333333333/10^13 and is not recognised as
  // the fraction 1/3.
  EXPECT_EQ(euler_maclaurin::constant_to_expr(1.0 / 3.0, pool), pool.rational_i64(3333333333333, 10000000000000));
}

TEST(Bernoulli, AgreeWithSympyBernoulli) {
  // sympy.bernoulli(0 … 20) (B_1 = −1/2)
  const char* want[] = {"1",  "-1/2", "1/6", "0", "-1/30", "0",         "1/42", "0",        "-1/30", "0",       "5/66",
                        "0", "-691/2730", "0", "7/6", "0", "-3617/510", "0",   "43867/798", "0",   "-174611/330"};
  // The argument is the highest index, not a count, so 20 gives 21 numbers. The zeros at odd
  // indices keep their places, so b[i] is B_i.
  auto b = ac::bernoulli_numbers(20);
  ASSERT_EQ(b.size(), 21u);
  for (std::size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i].to_string(), want[i]) << i;
  EXPECT_EQ(ac::bernoulli_numbers(0).size(), 1u);
}

TEST(FitConstant, ThreeExactSamplesGiveTheConstant) {
  // A constant plus 1/N and 1/N² parts has three unknowns, so three samples determine it exactly.
  // The fourth sample, 99, is far off the curve and shows that only the first three are used.
  auto v = [](double N) { return 0.75 - 2 / N + 5 / (N * N); };
  auto c = ac::fit_constant_3pt({{64, v(64)}, {128, v(128)}, {256, v(256)}, {512, 99}});
  ASSERT_TRUE(c);
  EXPECT_NEAR(*c, 0.75, 1e-12);
  EXPECT_FALSE(ac::fit_constant_3pt({{64, v(64)}, {128, v(128)}}));
  // Equal N give three identical equations for the unknowns, so there is no unique constant.
  EXPECT_FALSE(ac::fit_constant_3pt({{64, 1}, {64, 2}, {64, 3}}));  // singular
}

// ---- ℚ[x] ------------------------------------------------------------------------------------

TEST(QxPoly, TheZeroPolynomialIsZeroEverywhere) {
  // Coefficients run from the constant upward, so p is 1 − x. Zero is the one-element list {0},
  // never an empty one, and each operation must return that form for equality to work.
  const QxPoly zero{q(0)}, p{q(1), q(-1)};
  EXPECT_EQ(ac::trim_trailing_zeros({}), zero);
  EXPECT_EQ(ac::trim_trailing_zeros({q(0), q(0)}), zero);
  EXPECT_EQ(ac::trim_trailing_zeros({q(3), q(0)}), QxPoly{q(3)});
  EXPECT_EQ(ac::poly_add(zero, zero), zero);
  EXPECT_EQ(ac::poly_add(p, QxPoly{q(-1), q(1)}), zero);
  EXPECT_EQ(ac::poly_mul(zero, p), zero);
  EXPECT_EQ(ac::poly_mul(p, p), (QxPoly{q(1), q(-2), q(1)}));
  EXPECT_EQ(ac::poly_pow(zero, 0), QxPoly{q(1)});
  EXPECT_EQ(ac::poly_pow(zero, 3), zero);
  // Zero has degree 0 like any other constant, so the degree alone cannot tell them apart.
  EXPECT_EQ(ac::poly_degree(zero), 0u);
  EXPECT_EQ(ac::poly_degree({q(0), q(2), q(0)}), 1u);
  // A negative power swaps numerator and denominator, so a zero numerator is refused. For p/2 to
  // the power −2 the result is 4/(1 − x)², that is {4} over {1, −2, 1}.
  EXPECT_FALSE(ac::ratfn_pow({zero, QxPoly{q(1)}}, -1));
  EXPECT_EQ(ac::ratfn_pow({p, QxPoly{q(2)}}, -2), (QxRatFn{QxPoly{q(4)}, QxPoly{q(1), q(-2), q(1)}}));
  EXPECT_EQ(ac::ratfn_const(q(0)), (QxRatFn{zero, QxPoly{q(1)}}));
}

TEST_F(AsymptoticFixture, ExpressionsToRationalFunctions) {
  const ExprId m1 = n(-1);
  // Builds (1 − x − x²)^-1; the negative exponent must move the polynomial into the denominator.
  auto fib = ac::expr_to_ratfn(pw(pool.add({n(1), pool.mul({m1, x}), pool.mul({m1, pw(x, 2)})}), -1), x, pool);
  ASSERT_TRUE(fib);
  EXPECT_EQ(*fib, (QxRatFn{QxPoly{q(1)}, QxPoly{q(1), q(-1), q(-1)}}));
  // The largest exponent accepted is 64; the pair of checks pins both sides of that limit.
  EXPECT_FALSE(ac::expr_to_ratfn(pw(x, 65), x, pool));
  EXPECT_TRUE(ac::expr_to_ratfn(pw(x, 64), x, pool));
  // x − x is the zero polynomial, so its reciprocal is refused, while the sum itself converts to
  // the numerator {0} below.
  EXPECT_FALSE(ac::expr_to_ratfn(pw(pool.add({x, pool.mul({m1, x})}), -1), x, pool));
  // Functions, symbols other than x and floating-point constants have no exact form in ℚ[x], so
  // they give no result.
  EXPECT_FALSE(ac::expr_to_ratfn(pool.func("exp", {x}), x, pool));
  EXPECT_FALSE(ac::expr_to_ratfn(pool.add({x, pool.symbol("y")}), x, pool));
  EXPECT_FALSE(ac::expr_to_ratfn(pool.float_(0.5, 53), x, pool));
  auto zero = ac::expr_to_ratfn(pool.add({x, pool.mul({m1, x})}), x, pool);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->num, QxPoly{q(0)});
}

// ---- leading power and the gate at large x ----------------------------------------------------

TEST_F(AsymptoticFixture, LeadingPowerIsReadOffTheStructure) {
  const ExprId one_t = pool.add({n(1), t});
  struct Case {
    // The pair (k, rest) means e = t^k · rest with k an integer; nullopt means no such split is
    // found.
    const char* what;
    ExprId e;
    std::optional<std::pair<std::int64_t, ExprId>> want;
  };
  // For positive t, sqrt(t²(1 + t)) = t·sqrt(1 + t) gives power 1, but t³ under the root would
  // need t^(3/2). Likewise (t^-3 + 1)^(1/3) = t^-1·(1 + t³)^(1/3). The reading is structural:
  // sin(t) gets power 0 although it vanishes at t = 0.
  const std::vector<Case> cases = {
      {"odd power under a root", pool.func("sqrt", {pool.mul({pw(t, 3), one_t})}), std::nullopt},
      {"even power under a root", pool.func("sqrt", {pool.mul({pw(t, 2), one_t})}),
       std::pair{std::int64_t(1), simp(pool.func("sqrt", {one_t}))}},
      {"log of t", pool.func("log", {t}), std::nullopt},
      {"sin of t", pool.func("sin", {t}), std::pair{std::int64_t(0), simp(pool.func("sin", {t}))}},
      {"a Laurent sum", pool.add({pw(t, -2), pool.mul({n(3), pw(t, -1)})}),
       std::pair{std::int64_t(-2), simp(pool.add({n(1), pool.mul({n(3), t})}))}},
      {"a rational power", pool.pow(pool.add({pw(t, -3), n(1)}), pool.rational(1, 3)),
       std::pair{std::int64_t(-1), simp(pool.pow(pool.add({n(1), pw(t, 3)}), pool.rational(1, 3)))}},
      {"a rational power that is not an integer power of t", pool.pow(t, pool.rational(1, 2)), std::nullopt},
      {"exp of a pole", pool.func("exp", {pw(t, -1)}), std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = asymptotic::leading_power(c.e, t, pool);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->first, c.want->first) << c.what;
    EXPECT_EQ(simp(got->second), c.want->second) << c.what;
  }
}

TEST_F(AsymptoticFixture, TheGateCutsATermThatDominatesItsPredecessor) {
  // The second candidate is wrong and larger than the first at x = 100.
  const ExprId f = pool.add({pw(x, -1), pool.mul({n(5), pw(x, -2)})});
  // At x = 100 the candidates are 0.01 and 0.02. The first alone leaves 5/x², which does shrink
  // against 1/x, so it survives.
  const IdList both{pw(x, -1), pool.mul({n(200), pw(x, -2)})};
  EXPECT_EQ(asymptotic::gate_at_large_x(f, x, both, pool), IdList{pw(x, -1)});
  EXPECT_TRUE(asymptotic::gate_at_large_x(f, x, {}, pool).empty());
}

TEST_F(AsymptoticFixture, ContainsSubexpressionSearchesArgumentsAndPowers) {
  EXPECT_TRUE(asymptotic::contains_subexpr(pool.func("exp", {pool.mul({n(2), x})}), x, pool));
  // Here x occurs only in the exponent, so a search of the base alone would miss it.
  EXPECT_TRUE(asymptotic::contains_subexpr(pool.pow(n(2), x), x, pool));
  EXPECT_FALSE(asymptotic::contains_subexpr(pool.func("exp", {n(2)}), x, pool));
}

// ---- Euler–Maclaurin: the cap, the budget and the missing integrator ------------------------

TEST_F(AsymptoticFixture, EulerMaclaurinRefusesAFarLowerLimitAtOnce) {
  const ExprId k = pool.symbol("k"), N = pool.symbol("N");
  // The scope must be open before the call: the range check on the lower limit has to come before
  // the first charged step.
  budget::Scope stopped(Budget{.max_steps = 0});  // any real work would stop on the budget instead
  auto r = euler_maclaurin::euler_maclaurin(pw(k, -2), k, -1000000000000000, N, 2, pool);
  ASSERT_FALSE(r);
  // The error is a variant, so this tells a rejected argument from a budget stop.
  const auto* e = std::get_if<AsymptoticError>(&r.error());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), AsymptoticError::Kind::InvalidArgument);
  EXPECT_NE(e->message().find("a must be at least"), std::string::npos);
}

// Installs an antiderivative for the summand 1/k² alone (−1/k), so the
// tests below time the sums rather than the integrator; restores on exit.
struct FakeIntegrator {
  // Member initialisers run before the constructor body, so this holds the previous hook before
  // the new one replaces it. The hook outlives the test, hence the restore in the destructor.
  euler_maclaurin::AntiderivativeFn saved = euler_maclaurin::antiderivative_hook.get();
  explicit FakeIntegrator(euler_maclaurin::AntiderivativeFn fn) { euler_maclaurin::antiderivative_hook.install(fn); }
  ~FakeIntegrator() { euler_maclaurin::antiderivative_hook.install(saved); }
};

// Ignores the summand, so it is right only for var^-2, whose antiderivative is −1/var.
euler_maclaurin::Antiderivative minus_reciprocal(ExprId, ExprId var, ExprPool& p) {
  return {p.mul({p.integer(-1), p.pow(var, p.integer(-1))})};
}
// An empty Antiderivative stands for an integrator that found nothing.
euler_maclaurin::Antiderivative none(ExprId, ExprId, ExprPool&) { return {}; }

TEST_F(AsymptoticFixture, EulerMaclaurinReferenceSumsStopOnTheBudget) {
  FakeIntegrator fake(&minus_reciprocal);
  const ExprId k = pool.symbol("k"), N = pool.symbol("N");
  // Five sums of about a million terms each: far more than the wall clock allows.
  budget::Scope tight(Budget{.wall = std::chrono::milliseconds(50)});
  // kLowestStart is used because a lower start would be refused as an argument before any summing.
  auto r = euler_maclaurin::euler_maclaurin(pw(k, -2), k, euler_maclaurin::kLowestStart, N, 0, pool);
  ASSERT_FALSE(r);
  // The budget stop must come through as itself, not turned into an AsymptoticError. Only a wall
  // limit is set, so its kind is WallClock.
  ASSERT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
  EXPECT_EQ(std::get<BudgetExceeded>(r.error()).kind(), BudgetExceeded::Kind::WallClock);
}

TEST_F(AsymptoticFixture, EulerMaclaurinWithoutAnIntegratorIsUnsupported) {
  FakeIntegrator fake(&none);
  const ExprId k = pool.symbol("k"), N = pool.symbol("N");
  // The lower limit 1 passes the range check, so the missing antiderivative is what ends the call.
  auto r = euler_maclaurin::euler_maclaurin(pw(k, -2), k, 1, N, 2, pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<AsymptoticError>(r.error()).kind(), AsymptoticError::Kind::UnsupportedScale);
}

// ---- singularity analysis ------------------------------------------------------------------

TEST(Singularity, ExactCoefficientsAndShape) {
  // The expansion of 1/(1 − x − x²) gives the Fibonacci numbers shifted by one: a[10] = F(11) = 89
  // and a[48] = F(49). They are compared as exact strings, so no rounding can hide.
  auto a = singularity::series_coefficients({q(1)}, {q(1), q(-1), q(-1)});
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), singularity::kCoefficients);
  EXPECT_EQ((*a)[10].to_string(), "89");
  EXPECT_EQ((*a)[48].to_string(), "7778742049");
  // A denominator with constant term 0, here x, has no power series at 0.
  EXPECT_FALSE(singularity::series_coefficients({q(1)}, {q(0), q(1)}));
  // All coefficients are 96, so the ratio depends on the other arguments alone: 96 / (3·2³) = 4.
  auto r = singularity::shape_ratio(2, 2.0, std::vector<BigRat>(49, q(96)), 3);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(*r, 96.0 / (3 * 8));
  EXPECT_FALSE(singularity::shape_ratio(1, 0.0, *a, 40));
}

}  // namespace
}  // namespace vantorel
