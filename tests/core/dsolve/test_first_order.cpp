// The first-order classes: attempt order and the explicit-before-implicit
// rule, the combined failure message and its code, each class's refusals,
// the Riccati search, the closed-form inversion table, the Bernoulli
// exponent guard and the budget stop.
#include <gtest/gtest.h>

#include <limits>

#include "core/budget/budget.hpp"
#include "core/dsolve/driver.hpp"
#include "core/dsolve/first_order.hpp"
#include "core/dsolve/verify.hpp"
#include "core/kernel/display.hpp"
#include "test_integrator.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using namespace dsolve;
namespace fo = first_order;

// The pool is declared before the members built from it because members are initialised in
// declaration order. Tests compare ids directly, so both sides of a comparison must come from the
// same fixture's pool. The symbol p stands for y'.
struct FirstOrderFixture {
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = pool.symbol("x"), y = pool.symbol("y"), p = pool.symbol("p");

  // The equation text is an expression taken to equal zero, so y' = y is written as p − y. The
  // one-entry derivative list makes the order 1.
  ScalarOde ode(const char* equation) { return ScalarOde{{p}, x, y, s(equation)}; }
  // Calls the first-order solver directly, without the driver. Seeding the supply from the
  // equation keeps new constants from reusing a name such as C1 that already occurs in it.
  Result<std::vector<DsolveSolution>> solve(const char* equation) {
    const ScalarOde o = ode(equation);
    ConstantSupply supply = ConstantSupply::for_equation(o.equation, pool);
    return fo::solve(o, supply, pool, testing::production_integrator());
  }
  std::string text(ExprId e) { return to_text(pool, e); }
  // Returns the right-hand side y(x) for an explicit solution and the whole relation for an
  // implicit one. The parameter s hides the parser member s inside this function.
  ExprId answer(const DsolveSolution& s) {
    if (auto* e = std::get_if<DsolveSolution::Explicit>(&s.form)) return e->y;
    return std::get<DsolveSolution::Implicit>(s.form).relation;
  }
};

TEST(FirstOrder, MethodFollowsTheAttemptOrder) {
  struct Case {
    const char* equation;
    const char* method;
    bool explicit_form;
  };
  // Several rows fit more than one class, which is what makes them test the order. y' = y is both
  // separable and linear, and must be reported as separable. x·y² + x splits as x·(y² + 1), while
  // x + y does not split and falls to linear. The exact row is also homogeneous of degree 0, yet
  // its implicit answer is the one expected.
  const Case cases[] = {
      {"(+ y (* -1 x p) (* -1 (^ p 2)))", "clairaut", true},              // y = x·y' + y'²
      {"(+ p (* -1 y))", "separable", true},                               // y' = y
      {"(+ p (* -1 x (^ y 2)) (* -1 x))", "separable", true},             // y' = x·y² + x, split once factored
      {"(+ p (* -1 x) (* -1 y))", "linear", true},                         // y' = x + y
      {"(+ p y (* -1 x (^ y 3)))", "bernoulli", true},                     // y' = −y + x·y³
      {"(+ (* 2 x y) (* (+ (^ x 2) (* 3 (^ y 2))) p))", "exact", false},   // 2xy + (x² + 3y²)y' = 0
      {"(+ p (* -1 (+ (^ x 2) (^ y 2)) (^ (* x y) -1)))", "homogeneous", true},
      {"(+ p (* -1 (^ (+ y (* -1 x)) 2)) -1)", "riccati", true},          // y' = (y − x)² + 1
  };
  for (const Case& c : cases) {
    // A new fixture per row gives a new pool, so nothing built for one equation carries over to
    // the next.
    FirstOrderFixture f;
    auto r = f.solve(c.equation);
    ASSERT_TRUE(r) << c.equation << ": " << r.error().message();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].method, c.method) << c.equation;
    EXPECT_EQ(std::holds_alternative<DsolveSolution::Explicit>((*r)[0].form), c.explicit_form) << c.equation;
    EXPECT_EQ((*r)[0].constants.size(), 1u);
  }
}

TEST(FirstOrder, ClairautGivesTheGeneralFamily) {
  FirstOrderFixture f;
  auto r = f.solve("(+ y (* -1 x p) (* -1 (^ p 2)))");
  ASSERT_TRUE(r);
  // Clairaut's y = x·y' + f(y') is solved by putting a constant in place of y'. With f(p) = p²
  // that gives y = C1·x + C1².
  EXPECT_EQ(f.answer((*r)[0]), f.s("(+ (* C1 x) (^ C1 2))"));
}

TEST(FirstOrder, RiccatiSearchesPolynomialParticularSolutions) {
  // y' = y² − x² + 1: y_p = x is found after the nine constants; the rest
  // needs ∫ e^(x²) dx, so the answer is the quadrature note naming it.
  FirstOrderFixture f;
  // With y = x + 1/v the equation becomes v' + 2x·v = −1. The factor is μ = e^(x²), and the
  // right-hand side turns into −e^(x²), the integrand the message must name.
  auto r = f.solve("(+ p (* -1 (^ y 2)) (^ x 2) -1)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-ODE-013");
  EXPECT_NE(r.error().message().find("riccati needs ∫ μ(x)·q₂ dx = ∫ `(-1 * exp(x^2))`"), std::string::npos)
      << r.error().message();
  // y' = x² + y²: no polynomial of degree ≤ 2 fits.
  auto none = f.solve("(+ p (* -1 (^ x 2)) (* -1 (^ y 2)))");
  ASSERT_FALSE(none);
  // The failed search has its own prefix and so its own code, which keeps "no particular solution
  // found" apart from the unclosed integral above, E-ODE-013.
  EXPECT_EQ(none.error().code(), "E-ODE-014");
  EXPECT_TRUE(none.error().message().starts_with("dsolve: no particular solution available: no first-order class "
                                                 "produced a verified solution (riccati: "))
      << none.error().message();
}

TEST(FirstOrder, CoefficientTuplesVaryTheFirstPositionSlowest) {
  ExprPool pool;
  const IdList values{pool.integer(0), pool.integer(1), pool.integer(2)};
  // Two positions over three values give 3² = 9 tuples. The tuple (i, j) sits at index 3i + j, so
  // index 1 is (0, 1) and index 3 is (1, 0). The order decides which candidate a search meets
  // first.
  const auto t = fo::coefficient_tuples(2, values);
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[1], (std::vector<ExprId>{values[0], values[1]}));
  EXPECT_EQ(t[3], (std::vector<ExprId>{values[1], values[0]}));
  // Zero positions give one tuple, 3⁰ = 1, not an empty list, so a loop over the tuples still runs
  // once.
  EXPECT_EQ(fo::coefficient_tuples(0, values).size(), 1u);
}


TEST(FirstOrder, ExplicitBeatsAnEarlierImplicitAnswer) {
  FirstOrderFixture f;
  // Builds a finished class outcome by hand, so the bookkeeping of try_class is tested without
  // solving anything. The form starts as implicit and is replaced when an explicit one is asked
  // for.
  auto found = [&](const char* e, bool explicit_form, const char* method) -> fo::ClassOutcome {
    DsolveSolution s{{f.s("C1")}, DsolveSolution::Implicit{f.s(e)}, method};
    if (explicit_form) s.form = DsolveSolution::Explicit{f.s(e)};
    return s;
  };
  // The same notes object goes through all three calls, since it carries the stored implicit
  // answer from one class to the next.
  fo::AttemptNotes notes;
  // An empty return means the search goes on: an implicit answer is kept in the notes but does not
  // end the attempts.
  EXPECT_FALSE(fo::try_class(notes, "separable", found("(+ y x C1)", false, "separable")));
  // The second implicit answer must not displace the first, which the last checks of this test
  // confirm.
  EXPECT_FALSE(fo::try_class(notes, "exact", found("(+ (^ y 2) x C1)", false, "exact")));
  auto done = fo::try_class(notes, "homogeneous", found("(+ x C1)", true, "homogeneous"));
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)[0].method, "homogeneous");
  // With no explicit answer, the first implicit one (class order) is returned.
  auto r = fo::no_class_error(std::move(notes));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0].method, "separable");
  EXPECT_EQ(f.answer((*r)[0]), f.s("(+ y x C1)"));
}

TEST(FirstOrder, CombinedFailureMessageAndItsPrefix) {
  using dsolve_error::Unsupported;
  using dsolve_error::VerificationFailed;
  const std::string quad = std::string(kQuadraturePrefix) + "q", missing = std::string(kNoParticularPrefix) + "m";
  struct Case {
    std::vector<std::pair<std::string, DsolveError>> notes;
    const char* message;
    const char* code;
  };
  // The prefix of the combined message, and with it the code, depends on the notes. An unclosed
  // quadrature outranks a missing particular solution even when it is noted later, as the linear
  // and riccati row shows. Notes with neither prefix give the plain unsupported error, and an
  // empty list gets its own wording.
  const Case cases[] = {
      {{}, "dsolve: unsupported ODE: no implemented first-order class matched", "E-ODE-010"},
      {{{"separable", VerificationFailed{"v"}}, {"bernoulli", Unsupported{"u"}}},
       "dsolve: unsupported ODE: no first-order class produced a verified solution (separable: dsolve: candidate "
       "failed verification: v; bernoulli: dsolve: unsupported ODE: u)",
       "E-ODE-010"},
      {{{"linear", Unsupported{missing}}, {"riccati", Unsupported{quad}}},
       "dsolve: required quadrature did not close: no first-order class produced a verified solution (linear: "
       "dsolve: no particular solution available: m; riccati: dsolve: required quadrature did not close: q)",
       "E-ODE-013"},
      {{{"riccati", Unsupported{missing}}},
       "dsolve: no particular solution available: no first-order class produced a verified solution (riccati: "
       "dsolve: no particular solution available: m)",
       "E-ODE-014"},
  };
  for (const Case& c : cases) {
    // The second member is the stored implicit answer. It is empty here, because a stored answer
    // would be returned in place of the error.
    auto r = fo::no_class_error(fo::AttemptNotes{c.notes, std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(r.error().code(), c.code);
  }
  // End to end: every class that applies fails on ∫ e^(x²) dx, notes in class order.
  FirstOrderFixture f;
  // y' = e^(x²)·y is both separable and linear, and both routes need the same integral, so the
  // message must list two failures.
  auto r = f.solve("(+ p (* -1 (exp (^ x 2)) y))");
  ASSERT_FALSE(r);
  const std::string m = r.error().message();
  EXPECT_EQ(r.error().code(), "E-ODE-013");
  EXPECT_TRUE(m.starts_with("dsolve: required quadrature did not close: no first-order class produced")) << m;
  EXPECT_LT(m.find("(separable: "), m.find("; linear: ")) << m;
}

TEST(FirstOrder, NormalFormRefusals) {
  const char* const not_linear = "dsolve: unsupported ODE: equation is not linear in y' (or independent of y')";
  // The full messages are compared, so these refusals must come back on their own and not wrapped
  // in the combined list of class failures.
  const std::pair<const char*, const char*> cases[] = {
      {"(+ (^ p 2) (* -1 y))", not_linear},  // not Clairaut: f depends on x
      {"(+ y (* -1 x))", not_linear},        // no y' at all
      {"(+ p (exp p))", not_linear},
  };
  for (const auto& [equation, message] : cases) {
    FirstOrderFixture f;
    auto r = f.solve(equation);
    ASSERT_FALSE(r) << equation;
    EXPECT_EQ(r.error().message(), message) << equation;
  }
}

TEST(FirstOrder, ConstantNamesSkipSymbolsOfTheEquation) {
  FirstOrderFixture f;
  // Here C1 is a parameter of the equation, so the integration constant must take the next free
  // name, C2.
  auto r = f.solve("(+ p (* C1 y))");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(f.text((*r)[0].constants[0]), "C2");
}

TEST(FirstOrder, ClassShapeRefusals) {
  // The second argument of run is F in y' = F(x, y), already solved for the derivative.
  struct Case {
    const char* F;
    fo::ClassOutcome (*run)(const fo::Attempt&, ExprId);
  };
  // The bounds in the last rows are tight. For n = 2147483650, 1 − n is −2147483649, one below the
  // 32-bit minimum. For n = −2147483647 it is 2147483648, one above the maximum. In the last row
  // the exponents add to 1 + (2⁶³ − 1) = 2⁶³, one above the 64-bit maximum.
  const Case cases[] = {
      {"(+ x y)", fo::separable},                        // a sum that splits in no way
      {"x", fo::separable},                              // h = 1
      {"(+ (* x (^ y 2)) 1)", fo::bernoulli},            // the term 1 has exponent 0
      {"(+ (^ y 2) (^ y 3))", fo::bernoulli},            // two nonlinear exponents
      {"(^ y 1/2)", fo::bernoulli},                      // not an integer power
      {"(* x y)", fo::bernoulli},                        // no nonlinear term
      {"(* y (^ x -1))", fo::homogeneous},               // G(v) − v = 0
      {"(+ (* y (^ x -1)) (^ y 3))", fo::riccati},       // exponent 3
      {"(+ y (^ y 2147483650))", fo::bernoulli},         // 1 − n leaves 32 bits
      {"(+ y (^ y -2147483647))", fo::bernoulli},        // 1 − n = 2^31 leaves 32 bits
      {"(+ y (* y (^ y 9223372036854775807)))", fo::bernoulli},  // the exponent sum leaves 64 bits
  };
  for (const Case& c : cases) {
    FirstOrderFixture f;
    // Builds p − F = 0 from the same F that is passed to the class, so the equation and its solved
    // form agree.
    const ScalarOde o{{f.p}, f.x, f.y, f.pool.add({f.p, f.pool.mul({f.pool.integer(-1), f.s(c.F)})})};
    ConstantSupply supply;
    const fo::Attempt a{o, supply, f.pool, testing::production_integrator()};
    EXPECT_TRUE(std::holds_alternative<fo::NotApplicable>(c.run(a, f.s(c.F)))) << c.F;
    // A class that refuses must not have drawn a constant, or the numbering seen by the next class
    // would shift.
    EXPECT_TRUE(supply.names.empty()) << c.F;
  }
  FirstOrderFixture f;
  // The factor in x comes first in the pair and the factor in y second.
  auto split = fo::split_product(f.s("(* (+ (^ x 2) 1) (^ y -1))"), f.x, f.y, f.pool);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, f.s("(+ (^ x 2) 1)"));
  EXPECT_EQ(split->second, f.s("(^ y -1)"));
  // An exponent between 2^31 and 2^63 is read; the class then refuses it.
  auto big = fo::power_of_y(f.s("(* 3 (^ y 4294967296))"), f.y, f.pool);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->second, std::int64_t{1} << 32);
  // This exponent is about 10²⁰, beyond the 64-bit limit of about 9.2·10¹⁸, so it cannot be read
  // at all.
  EXPECT_FALSE(fo::power_of_y(f.s("(^ y 99999999999999999999)"), f.y, f.pool));
}

TEST(FirstOrder, BernoulliWithExponentThreeTakesTheRootMinusOneHalf) {
  FirstOrderFixture f;
  // Here n = 3, so u = y^(1 − 3) = y^(−2) makes the equation linear, and going back gives y =
  // u^(−1/2).
  auto r = f.solve("(+ p y (* -1 x (^ y 3)))");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)[0].method, "bernoulli");
  EXPECT_NE(f.text(f.answer((*r)[0])).find("^(-1/2)"), std::string::npos) << f.text(f.answer((*r)[0]));
}

TEST(FirstOrder, ExactTriesTheFactorInXFirst) {
  // 2y + x·y' = 0: M_y − N_x = 1, so μ(x) = x and μ(y) = y^(−1/2) both exist.
  FirstOrderFixture f;
  // With M = 2y and N = x, (M_y − N_x)/N = 1/x gives μ(x) = x, and (N_x − M_y)/M = −1/(2y) gives
  // μ(y) = y^(−1/2). The method name tells which one was used.
  const ScalarOde o = f.ode("(+ (* 2 y) (* x p))");
  ConstantSupply supply;
  const fo::Attempt a{o, supply, f.pool, testing::production_integrator()};
  auto out = fo::exact(a);
  ASSERT_TRUE(std::holds_alternative<DsolveSolution>(out));
  EXPECT_EQ(std::get<DsolveSolution>(out).method, "exact_integrating_factor_x");
  // Already exact: 2xy + (x² + 3y²)·y' = 0.
  const ScalarOde exact_ode = f.ode("(+ (* 2 x y) (* (+ (^ x 2) (* 3 (^ y 2))) p))");
  ConstantSupply s2;
  auto plain = fo::exact(fo::Attempt{exact_ode, s2, f.pool, testing::production_integrator()});
  ASSERT_TRUE(std::holds_alternative<DsolveSolution>(plain));
  // M_y and N_x are both 2x, so no factor is needed and the name has no suffix.
  EXPECT_EQ(std::get<DsolveSolution>(plain).method, "exact");
}

TEST(FirstOrder, HomogeneityBySampling) {
  // log(y) − log(x) is not freed of x by y = v·x, but agrees under scaling at
  // the sample points where it is real; with a parameter it cannot be evaluated.
  struct Case {
    const char* F;
    bool homogeneous;
  };
  // Scaling x and y by t leaves log(y) − log(x) unchanged. The factor a does not alter that, but
  // it has no value at the sample points, so the class refuses.
  const Case cases[] = {{"(+ (log y) (* -1 (log x)))", true}, {"(* a (+ (log y) (* -1 (log x))))", false}};
  for (const Case& c : cases) {
    FirstOrderFixture f;
    const ExprId F = f.s(c.F);
    const ScalarOde o{{f.p}, f.x, f.y, f.pool.add({f.p, f.pool.mul({f.pool.integer(-1), F})})};
    ConstantSupply supply;
    auto out = fo::homogeneous(fo::Attempt{o, supply, f.pool, testing::production_integrator()}, F);
    // This checks recognition alone: an error met after the class has accepted the equation also
    // counts as homogeneous.
    EXPECT_EQ(!std::holds_alternative<fo::NotApplicable>(out), c.homogeneous) << c.F;
  }
}

TEST(FirstOrder, SpecialInverseTable) {
  struct Case {
    const char* G;
    const char* expected;  // nullptr: no inversion
  };
  // Each G is set to zero and solved for y. From log(y) = x + K comes y = e^K·e^x, and the
  // expected form writes K for the constant e^K. The difference of logs gives (y − 1)/(y + 1) = R
  // with R = K·e^x, so y = (1 + R)/(1 − R). In the lambert_w row, y·e^y = e^(x + K) keeps K as it
  // is.
  const Case cases[] = {
      {"(+ y (* -1 (^ x 2)) (* -1 K))", "(+ (^ x 2) K)"},
      {"(+ (^ y 2) (* -1 x) (* -1 K))", "(^ (+ x K) 1/2)"},
      {"(+ (log y) (* -1 x) (* -1 K))", "(* K (exp x))"},
      {"(+ (* 2 (log y)) (* -1 (^ x 2)))", "(exp (* 1/2 (^ x 2)))"},
      {"(+ (atan y) (* -1 x) (* -1 K))", "(tan (+ x K))"},
      {"(+ (* 2 (atanh y)) (* -1 x) (* -1 K))", "(tanh (* 1/2 (+ x K)))"},
      {"(+ (asin y) (* -1 x) (* -1 K))", "(sin (+ x K))"},
      {"(+ (* 1/2 (atan (* 1/2 y))) (* -1 x) (* -1 K))", "(* 2 (tan (* 2 (+ x K))))"},  // argument linear in y
      {"(+ (log (+ y -1)) (* -1 (log (+ y 1))) (* -1 x) (* -1 K))",
       "(* (+ 1 (* K (exp x))) (^ (+ 1 (* -1 K (exp x))) -1))"},
      {"(+ (log y) y (* -1 x) (* -1 K))", "(lambert_w (exp (+ x K)))"},
      {"(+ (log y) (log (+ y 1)) (* -1 x) (* -1 K))", nullptr},
      {"(+ (sin (* x y)) (* -1 K))", nullptr},
      {"(+ (* (log y) (log x)) (* -1 K))", nullptr},
  };
  for (const Case& c : cases) {
    FirstOrderFixture f;
    const ExprId K = f.s("K");
    auto v = fo::special_inverse(f.s(c.G), f.x, f.y, K, f.pool);
    if (!c.expected) {
      // The streamed text is evaluated only when the check fails, which is when v holds a value,
      // so reading *v here is valid.
      EXPECT_FALSE(v) << c.G << " gave " << f.text(*v);
      continue;
    }
    ASSERT_TRUE(v) << c.G;
    // An inverse that still contains y would not be solved for y, and the assignment below gives y
    // no value.
    EXPECT_FALSE(contains(*v, f.y, f.pool)) << c.G;
    const ExprId want = f.s(c.expected);
    // Values are compared, not ids, because an inverse may be written in several equal forms. At
    // both points the expected forms are finite: 1 − K·e^x is about 0.055 at the first and 0.65 at
    // the second.
    for (auto [xv, kv] : {std::pair{0.3, 0.7}, std::pair{0.55, 0.2}}) {
      const verify::RealAssignment at{{f.x, xv}, {K, kv}};
      auto got = verify::eval_f64(*v, at, f.pool), expected = verify::eval_f64(want, at, f.pool);
      ASSERT_TRUE(got && expected) << c.G << " gave " << f.text(*v);
      // The tolerance grows with the result. For tan(2·0.75) ≈ 14.1 it is about 1.5e-11.
      EXPECT_NEAR(*got, *expected, 1e-12 * (1 + std::abs(*expected))) << c.G << " gave " << f.text(*v);
    }
  }
}

TEST(FirstOrder, ParameterValuesCycleThroughTheRow) {
  ExprPool pool;
  IdList params;
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) params.push_back(pool.symbol(n));
  // Five values for six parameters force a wrap. The checks match values[(i + shift) mod 5]:
  // parameter 5 with shift 0 gets 1, and parameter 0 with shift 2 gets 3.
  const double values[] = {1, 2, 3, 4, 5};
  auto at = verify::parameter_values(params, 0, values);
  EXPECT_EQ(at[params[0]], 1);
  EXPECT_EQ(at[params[2]], 3);
  EXPECT_EQ(at[params[5]], 1);
  EXPECT_EQ(verify::parameter_values(params, 2, values)[params[0]], 3);
}

TEST(DsolveDriver, OrdersAndNotes) {
  FirstOrderFixture f;
  const auto& integrator = testing::production_integrator();
  // An empty derivative list means order 0, which is refused although y + x = 0 could be solved
  // for y.
  auto zero = dsolve::dsolve(ScalarOde{{}, f.x, f.y, f.s("(+ y x)")}, {}, f.pool, integrator);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "dsolve: unsupported ODE: order 0 ODE");
  EXPECT_EQ(zero.error().code(), "E-ODE-010");
  // Two derivative symbols make the order 2, with q as y'', so the driver must pick a method
  // outside the first-order classes.
  auto second = dsolve::dsolve(ScalarOde{{f.p, f.s("q")}, f.x, f.y, f.s("(+ q y)")}, {}, f.pool, integrator);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->solutions[0].method, "constant_coefficient");
  // First-order answers carry no side conditions, even under assumptions;
  // one that passed by sampling only says so in the notes.
  const std::vector<SideCondition> facts{SideCondition::positive(f.x)};
  auto proved = dsolve::dsolve(f.ode("(+ p y)"), facts, f.pool, integrator);
  ASSERT_TRUE(proved);
  EXPECT_TRUE(proved->side_conditions.empty());
  EXPECT_TRUE(proved->notes.empty());
  auto sampled = dsolve::dsolve(f.ode("(+ p (* -1 (+ (^ x 2) 1) (^ y -1)))"), facts, f.pool, integrator);
  ASSERT_TRUE(sampled) << sampled.error().message();
  // The note is expected only for an answer that was not proved. If the residual of this equation
  // ever simplifies to zero, the test stops here and needs another equation.
  ASSERT_FALSE(sampled->solutions[0].proved);
  EXPECT_EQ(sampled->notes, std::vector<std::string>{std::string(verify::kSampledNote)});
}

TEST(DsolveDriver, ABudgetStopEndsTheSolveAndIsParked) {
  FirstOrderFixture f;
  // The scope must be a named object that outlives the solve, since a temporary would end before
  // the call. The Riccati search for this equation takes more than three steps.
  budget::Scope scope(Budget{.max_steps = 3});
  auto r = dsolve::dsolve(f.ode("(+ p (* -1 (^ x 2)) (* -1 (^ y 2)))"), {}, f.pool, testing::production_integrator());
  ASSERT_FALSE(r);
  // The stop is read from the pending slot, not from r, which is checked only for having failed.
  auto stop = budget::take_pending_error();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->code(), "E-BUDGET-002");
}

}  // namespace
}  // namespace vantorel
