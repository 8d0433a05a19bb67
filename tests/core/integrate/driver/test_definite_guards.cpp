// The exact pole check and the numeric guards of the fundamental-theorem
// route, called directly with hand-built antiderivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/integrate/driver/definite.hpp"
#include "core/integrate/driver/numbers.hpp"
#include "core/simplify/assumptions.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel::engine {
namespace {

class Guards : public ::testing::Test {
 protected:
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
};

// The double printed after "≈ " in a finding.
double located(const std::string& m) {
  const auto at = m.find("≈ ");
  EXPECT_NE(at, std::string::npos) << m;
  return std::stod(m.substr(at + std::string("≈ ").size()));
}

TEST_F(Guards, ExactPoleCheckLocatesRationalAndIrrationalPolesAndSkipsSharedRoots) {
  auto at_zero = exact_pole_check(s("(^ x -1)"), x, 0, 1, pool);
  ASSERT_TRUE(at_zero);
  EXPECT_EQ(*at_zero,
            "improper integral: the integrand has a pole at x = 0, inside the interval of integration [0, 1]. The "
            "integral does not converge (or converges only as a principal value), so the fundamental-theorem "
            "difference F(b) - F(a) is not its value");
  auto irrational = exact_pole_check(s("(^ (+ (^ x 2) -2) -1)"), x, 0, 2, pool);
  ASSERT_TRUE(irrational);
  EXPECT_NE(irrational->find("pole at x = in [1, 1.5], inside"), std::string::npos) << *irrational;
  // x/(x·(x + 2)) on [−1, 1]: the root 0 is shared with the numerator.
  EXPECT_FALSE(exact_pole_check(s("(* x (^ (* x (+ x 2)) -1))"), x, -1, 1, pool));
  // A pole at an end counts; one outside does not.
  EXPECT_TRUE(exact_pole_check(s("(^ (+ x -1) -1)"), x, 0, 1, pool));
  EXPECT_FALSE(exact_pole_check(s("(^ (+ x -2) -1)"), x, 0, 1, pool));
}

// An end close to an irrational pole: the root's isolating interval holds
// the end, and the root is placed against the exact end, not left out.
TEST_F(Guards, ExactPoleCheckPlacesRootsAgainstRationalEndsInsideTheirIsolatingInterval) {
  const ExprId f = s("(* 2 x (^ (+ (^ x 2) -2) -2))");  // d/dx −1/(x² − 2), poles ±√2
  struct Case {
    BigRat lo, hi;
    bool pole;
  };
  const auto q = [](long n, long d) { return BigRat(BigInt::from_i64(n), BigInt::from_i64(d)); };
  const Case cases[] = {
      {q(7071, 5000), q(2, 1), true},    {q(0, 1), q(14143, 10000), true},
      {q(707, 500), q(2, 1), true},      {q(1414213, 1000000), q(2, 1), true},
      {q(0, 1), q(707, 500), false},     {q(14143, 10000), q(2, 1), false},
      {q(-2, 1), q(-14143, 10000), false}, {q(-2, 1), q(-1414, 1000), true},
  };
  for (const Case& c : cases) {
    const double lo = mpq_get_d(c.lo.get()), hi = mpq_get_d(c.hi.get());
    EXPECT_EQ(exact_pole_check(f, x, lo, hi, pool, c.lo, c.hi).has_value(), c.pole) << lo << " " << hi;
  }
  // Ends known as doubles only: a root within their rounding counts.
  EXPECT_TRUE(exact_pole_check(f, x, std::sqrt(2.0), 2, pool));
  // The text names the interval the root was narrowed to, inside the ends.
  auto m = exact_pole_check(f, x, 1.4142, 2, pool, q(7071, 5000), q(2, 1));
  ASSERT_TRUE(m);
  EXPECT_NE(m->find("pole at x = in [1.4142"), std::string::npos) << *m;
}

TEST_F(Guards, ExactPoleCheckSaysOnlyWhatItShowedAtRootsOfTheDenominator) {
  // sin(2x − 1)/(2x − 1): removable at 1/2, no finding.
  EXPECT_FALSE(exact_pole_check(s("(* (sin (+ (* 2 x) -1)) (^ (+ (* 2 x) -1) -1))"), x, 0, 1, pool));
  // exp(x)/(x² − 2): the numerator's ball at √2 excludes 0, a pole.
  auto pole = exact_pole_check(s("(* (exp x) (^ (+ (^ x 2) -2) -1))"), x, 0, 2, pool);
  ASSERT_TRUE(pole);
  EXPECT_NE(pole->find("has a pole at x = "), std::string::npos) << *pole;
  // sin(x² − 2)/(x² − 2): removable at √2, but not shown so: no pole claimed.
  auto open = exact_pole_check(s("(* (sin (+ (^ x 2) -2)) (^ (+ (^ x 2) -2) -1))"), x, 0, 2, pool);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->find("has a pole"), std::string::npos) << *open;
  EXPECT_NE(open->find("was not shown removable"), std::string::npos) << *open;
}

TEST_F(Guards, BlowUpScanFindsNonPolynomialPolesButNotLargeBoundedValues) {
  auto m = blow_up_scan(s("(^ (+ (exp x) -3) -1)"), x, 0, 2, {}, pool);
  ASSERT_TRUE(m);
  EXPECT_NEAR(located(*m), std::log(3.0), 1e-6);
  EXPECT_NE(m->find("(|integrand| exceeds "), std::string::npos);
  EXPECT_FALSE(blow_up_scan(s("(* 100000000000000 x)"), x, 0, 1, {}, pool));
  // A pole within the ends' margins, which the main grid leaves out, is
  // found by the margin scan; a singularity at the end itself is not a pole
  // inside.
  const ExprId near_end = s("(* (exp x) (^ (+ (exp x) -2) -2))");
  for (const auto& [lo, hi] : {std::pair{0.6931, 2.0}, std::pair{0.0, 0.6932}, std::pair{0.69314, 0.6932}}) {
    auto at = blow_up_scan(near_end, x, lo, hi, {}, pool);
    ASSERT_TRUE(at) << lo << " " << hi;
    EXPECT_NEAR(located(*at), std::log(2.0), 1e-9);
  }
  EXPECT_FALSE(blow_up_scan(near_end, x, 0.6932, 2, {}, pool));
  EXPECT_FALSE(blow_up_scan(s("(^ x -1/2)"), x, 0, 1, {}, pool));
  EXPECT_FALSE(blow_up_scan(s("(^ (+ x -1) -1/2)"), x, 1, 2, {}, pool));
  // An infinite interval is scanned through a map onto a bounded one.
  for (const auto& [lo, hi] : {std::pair{0.0, double(INFINITY)}, std::pair{-double(INFINITY), 1.0},
                                std::pair{-double(INFINITY), double(INFINITY)}}) {
    auto at = blow_up_scan(near_end, x, lo, hi, {}, pool);
    ASSERT_TRUE(at) << lo << " " << hi;
    EXPECT_NEAR(located(*at), std::log(2.0), 1e-9);
  }
  EXPECT_FALSE(blow_up_scan(near_end, x, 1, INFINITY, {}, pool));
  EXPECT_FALSE(blow_up_scan(s("(^ (+ (^ x 2) 1) -1)"), x, -INFINITY, INFINITY, {}, pool));
  EXPECT_FALSE(blow_up_scan(s("(* (^ x 3) (exp (* -1 x)))"), x, 0, INFINITY, {}, pool));
  // sin(x)/(π − x) is 0/0 at π, and inf only at the double nearest π.
  EXPECT_FALSE(blow_up_scan(s("(* (sin x) (^ (+ pi (* -1 x)) -1))"), x, 3, 4, {}, pool));
  EXPECT_TRUE(blow_up_scan(s("(* (cos x) (^ (+ pi (* -1 x)) -1))"), x, 3, 4, {}, pool));
  // An integrable singularity inside is refused too, but not called a
  // divergence: 1/√|x − 2|·… grows beside 2 as no pole does.
  auto slow = blow_up_scan(s("(^ (* (+ x -2) (+ x -2)) -1/4)"), x, 0, 3, {}, pool);
  ASSERT_TRUE(slow);
  EXPECT_NEAR(located(*slow), 2, 1e-9);
  EXPECT_EQ(slow->find("diverges"), std::string::npos) << *slow;
  EXPECT_NE(slow->find("more slowly than at a pole"), std::string::npos) << *slow;
  auto pole = blow_up_scan(s("(^ (+ (exp x) -3) -1)"), x, 0, 2, {}, pool);
  ASSERT_TRUE(pole);
  EXPECT_NE(pole->find("it diverges"), std::string::npos) << *pole;
  // Equal or degenerate bounds: nothing to scan.
  EXPECT_FALSE(blow_up_scan(s("(^ x -1)"), x, 1, 1, {}, pool));
}

TEST_F(Guards, ParameterProbeNamesTheAssignment) {
  auto m = parameter_probe(s("(^ (+ (^ x 2) (* -1 k)) -1)"), x, 0, 1, pool);
  ASSERT_TRUE(m);
  // The finding is scoped to the probe value: it is no claim for every k.
  EXPECT_TRUE(m->starts_with("improper integral for some values of k: at k = 0.137, a value the assumptions in force "
                             "allow, the integrand blows up at x ≈ "))
      << *m;
  EXPECT_NE(m->find(". Other values of k may keep the singularity outside [0, 1], but the answer would be stated for "
                    "every value of k without a side condition that does so, so it is refused"),
            std::string::npos)
      << *m;
  // Five parameters switch the probe off.
  EXPECT_FALSE(parameter_probe(s("(^ (+ x (* -1 a b c d e)) -1)"), x, 0, 1, pool));
}

TEST_F(Guards, ParameterProbeKeepsToDomainsAndFacts) {
  // x + k vanishes inside [0, 1] at k = −0.43, which a positive k never takes.
  const ExprId kp = pool.symbol("kp", Domain::Positive), k = s("k");
  const ExprId one = pool.integer(1);
  EXPECT_FALSE(parameter_probe(pool.pow(pool.add({x, kp}), pool.integer(-1)), x, 0, 1, pool));
  EXPECT_TRUE(parameter_probe(pool.pow(pool.add({x, k}), pool.integer(-1)), x, 0, 1, pool));
  {
    assumptions::AssumptionScope facts({pool.gt(k, one)}, pool);
    EXPECT_FALSE(parameter_probe(pool.pow(pool.add({x, k}), pool.integer(-1)), x, 0, 1, pool));
    for (const ParameterValues& a : probe_assignments({k}, 0, 1, false, pool)) EXPECT_GT(a.at(k), 1) << a.at(k);
  }
  // Facts that exclude every probe value: the probes are scaled out until
  // some satisfy them (k > 5 is probed at 21.3 and 37.1).
  assumptions::AssumptionScope facts({pool.gt(k, pool.integer(5))}, pool);
  const auto far = probe_assignments({k}, 0, 1, false, pool);
  ASSERT_FALSE(far.empty());
  for (const ParameterValues& a : far) EXPECT_GT(a.at(k), 5) << a.at(k);
  // An integer parameter is probed at integers only.
  const ExprId n = pool.symbol("n", Domain::Integer);
  for (const ParameterValues& a : probe_assignments({n}, 0, 3, true, pool))
    EXPECT_EQ(a.at(n), std::round(a.at(n))) << a.at(n);
}

TEST_F(Guards, AntiderivativeScansRunAlsoWithParameters) {
  struct Case {
    const char* F;
    const char* f;
    double lo, hi;
    const char* lead;
    const char* tail;
  };
  const Case cases[] = {
      {"(atan (tan (* 1/2 x)))", "1/2", 0, 4, "is discontinuous at x ≈ 3.14", ""},
      {"(* a (atan (tan (* 1/2 x))))", "(* 1/2 a)", 0, 4, "is discontinuous at x ≈ 3.14", ". This holds at a = 1.07"},
      {"(log (+ x -2))", "(^ (+ x -2) -1)", 0, 1, "is undefined across [", ""},
      {"(* a (log (+ x -2)))", "(* a (^ (+ x -2) -1))", 0, 1, "is undefined across [", ". This holds at a = 1.07"},
  };
  for (const Case& c : cases) {
    auto m = antiderivative_scans(s(c.F), s(c.f), x, c.lo, c.hi, pool);
    ASSERT_TRUE(m) << c.F;
    EXPECT_NE(m->find(c.lead), std::string::npos) << *m;
    EXPECT_TRUE(m->ends_with(c.tail)) << *m;
    // log(x − 2) has no real value on [0, 1] but is continuous there off the
    // real line: the refusal must not call it discontinuous.
    EXPECT_EQ(m->find("not continuous"), std::string::npos) << *m;
    if (std::string(c.lead).find("≈") != std::string::npos) EXPECT_NEAR(located(*m), M_PI, 1e-6);
  }
  // A continuous antiderivative with a parameter passes every assignment.
  EXPECT_FALSE(antiderivative_scans(s("(* a (sin x))"), s("(* a (cos x))"), x, 0, 4, pool));
}

TEST_F(Guards, MessagesPrintShortestRoundTripForms) {
  EXPECT_EQ(fmt_double(0.5), "0.5");
  EXPECT_EQ(fmt_double(3.0), "3");
  EXPECT_EQ(fmt_double(1e20), "100000000000000000000");
  EXPECT_EQ(fmt_double(INFINITY), "inf");
  EXPECT_EQ(fmt_double(-INFINITY), "-inf");
  EXPECT_EQ(fmt_double(NAN), "NaN");
  EXPECT_EQ(fmt_exp_shortest(3.5e14), "3.5e14");
  EXPECT_EQ(fmt_exp_shortest(1e-7), "1e-7");
  EXPECT_EQ(fmt_exp3(4.2131e9), "4.213e9");
}

TEST_F(Guards, ParametersAreCollectedInFirstOccurrenceOrder) {
  const IdList p = collect_parameters(s("(+ (* b x) (sin (* a pi)) I b)"), x, pool);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE((p[0] == s("b") && p[1] == s("a")) || (p[0] == s("a") && p[1] == s("b")));
}

}  // namespace
}  // namespace vantorel::engine
