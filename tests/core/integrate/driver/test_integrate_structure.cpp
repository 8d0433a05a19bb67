// Structural operations of the integrator: linear splits, the free-of tests,
// the radical and inverse-trigonometric tests, the non-elementary notes, the
// substitution candidates and the tower generators.
#include <gtest/gtest.h>

#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/risch/tower/tower.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

// The members are initialised in declaration order: s needs pool, and x is parsed through s, so
// the three cannot be reordered.
class Structure : public ::testing::Test {
 protected:
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
};

// A split writes the expression as c*x + d and returns the pair (c, d). Both parts may hold other
// symbols: y*x + 3 gives (y, 3), and x + y + 3 gives (1, y + 3).
TEST_F(Structure, LinearSplit) {
  struct Case {
    const char* a;
    const char* c;  // nullptr: no split
    const char* d;
  };
  const Case cases[] = {
      {"x", "1", "0"},
      {"(* 2 x)", "2", "0"},
      {"(+ (* y x) 3)", "y", "3"},
      {"(+ x y 3)", "1", "(+ y 3)"},
      {"(* 2 (^ x 1))", nullptr, nullptr},  // x must occur as a factor itself
      {"(+ x (* y x))", nullptr, nullptr},  // two linear terms
      {"(+ x (* x (sin x)))", nullptr, nullptr},
      {"(+ (sin x) x)", nullptr, nullptr},
      {"(* x x)", nullptr, nullptr},
      {"3", nullptr, nullptr},
      {"y", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto r = engine::linear_split(s(c.a), x, pool);
    // A row without c expects a refusal, and its d is never read. The loop must continue here,
    // since r holds no pair to compare.
    if (!c.c) {
      EXPECT_EQ(r, std::nullopt) << c.a;
      continue;
    }
    ASSERT_TRUE(r) << c.a;
    EXPECT_EQ(r->first, s(c.c)) << c.a;
    EXPECT_EQ(r->second, s(c.d)) << c.a;
  }
}

// The memoised test, the tower's plain test and the polynomial code's test
// look below Piecewise and RootSum nodes: a body that holds x free is not a
// constant (a root sum in x times 1/x integrated as itself times log x lost
// a term), while the root sum's own bound variable is.
TEST_F(Structure, FreeOfTestsOnStructuralNodes) {
  const ExprId t = s("t");
  const ExprId piecewise = pool.piecewise({{pool.lt(x, s("0")), s("(sin x)")}}, x);
  // The sum runs over the roots t of t^2 - 2 with body t*log(x + t), so x occurs only in the body.
  // The next node has the body 2*t, which mentions nothing but the bound variable and therefore
  // counts as free of x.
  const ExprId root_sum = pool.intern(node::RootSum{s("(+ (^ t 2) -2)"), t, s("(* t (log (+ x t)))")});
  const ExprId bound = pool.intern(node::RootSum{s("(+ (^ t 2) -2)"), t, s("(* 2 t)")});
  for (ExprId e : {piecewise, root_sum}) {
    EXPECT_FALSE(engine::is_free_of_var_hashed(e, x, pool)) << to_text(pool, e);
    EXPECT_FALSE(tower::is_free_of_var(e, x, pool)) << to_text(pool, e);
    EXPECT_FALSE(is_free_of_var(e, x, pool)) << to_text(pool, e);  // the polynomial code's own test
  }
  for (ExprId e : {bound, s("(* 3 y)")}) {
    EXPECT_TRUE(engine::is_free_of_var_hashed(e, x, pool)) << to_text(pool, e);
    EXPECT_TRUE(tower::is_free_of_var(e, x, pool)) << to_text(pool, e);
    EXPECT_TRUE(is_free_of_var(e, x, pool)) << to_text(pool, e);
  }
  // The memo has the opposite sense to the return value: the call answers whether x is absent,
  // while an entry says whether x occurs. The entry for 2*x is therefore true after a call that
  // returned false.
  engine::FreeMemo memo;
  EXPECT_FALSE(engine::is_free_of_var_memo(s("(+ 1 (sin (* 2 x)))"), x, pool, memo));
  EXPECT_TRUE(memo.at(s("(* 2 x)")));  // the memo holds occurrences
  EXPECT_FALSE(tower::is_free_of_var(s("(^ 2 x)"), x, pool));
  // Both lists keep the factors in their original relative order.
  auto [free, dependent] = engine::split_free_factors({s("2"), x, s("y"), s("(sin x)")}, x, pool);
  EXPECT_EQ(free, (IdList{s("2"), s("y")}));
  EXPECT_EQ(dependent, (IdList{x, s("(sin x)")}));
}

TEST_F(Structure, RadicalAndInverseTrigTests) {
  struct Case {
    const char* e;
    bool sqrt, higher, inverse_trig;
  };
  // The three tests differ in reach. The square-root test takes no variable, so sqrt(2) counts,
  // and it also claims the fractional power x^(1/3). The higher-radical test ignores cbrt(2),
  // which is free of x, and does not look inside the unknown function f. The inverse-trigonometric
  // test does not report asec.
  const Case cases[] = {
      {"(* (sqrt 2) x)", true, false, false},
      {"(^ x 1/3)", true, false, false},
      {"(exp (sqrt x))", true, false, false},
      {"(^ x 2)", false, false, false},
      {"(^ x (sqrt 2))", false, false, false},  // the exponent is not searched
      {"(+ (cbrt x) 1)", false, true, false},
      {"(sin (cbrt x))", false, true, false},
      {"(cbrt 2)", false, false, false},
      {"(f (cbrt x) 1)", false, false, false},
      {"(sqrt (+ 1 (^ (atan x) 2)))", true, false, true},
      {"(+ (sqrt x) (asec x))", true, false, false},
      {"(* (acosh x) 2)", false, false, true},
  };
  // Each case also at the bottom of a DAG that is 2^60 copies as a tree:
  // the walks look at each shared node once.
  auto shared = [&](ExprId e) {
    // Each round refers to the previous node twice, once directly and once under y. Sixty rounds
    // add only a couple of nodes each but double the number of paths every time, so a walk that
    // revisits shared nodes would not finish.
    for (int k = 0; k < 60; ++k) e = pool.add({e, pool.mul({s("y"), e})});
    return e;
  };
  for (const Case& c : cases) {
    for (ExprId e : {s(c.e), shared(s(c.e))}) {
      EXPECT_EQ(algebraic::contains_sqrt(e, pool), c.sqrt) << c.e;
      EXPECT_EQ(algebraic::contains_higher_radical(e, x, pool), c.higher) << c.e;
      EXPECT_EQ(engine::contains_inverse_trig(e, pool), c.inverse_trig) << c.e;
    }
  }
  // Coefficients may contain other symbols such as y, but a negative power of x or a function of x
  // rules the expression out.
  EXPECT_TRUE(engine::is_polynomial_in(s("(+ (* 3 (^ x 4)) (* y x) 1)"), x, pool));
  EXPECT_FALSE(engine::is_polynomial_in(s("(^ x -1)"), x, pool));
  EXPECT_FALSE(engine::is_polynomial_in(s("(* x (sin x))"), x, pool));
  EXPECT_TRUE(engine::is_polynomial_in(shared(s("(+ (* 3 (^ x 4)) (* y x) 1)")), x, pool));
  EXPECT_FALSE(engine::is_polynomial_in(shared(s("(^ x -1)")), x, pool));
}

TEST_F(Structure, NonElementaryNotes) {
  const std::string li = " is the logarithmic integral li, which is not elementary (Liouville's theorem)";
  const std::string special =
      " divided by a polynomial gives a special-function integral (Ei/Si/Ci/Shi/Chi), which is not elementary "
      "(Liouville's theorem)";
  enum Note { None, Li, Special };
  struct Case {
    const char* f;
    Note note;
    const char* named = nullptr;  // the node the note names
  };
  // The logarithm or function must have an argument linear in x, so log(x^2) and exp(x^2) get no
  // note. The product of 1/x and 1/log(x) gets none because it is elementary: its integral is
  // log(log(x)), which the log-derivative tier finds. With x^-2 in place of 1/x the logarithmic
  // note applies again.
  const Case cases[] = {
      {"(^ (log (+ (* 2 x) 1)) -1)", Li, "(log (+ (* 2 x) 1))"},
      {"(^ (log x) -3)", Li, "(log x)"},
      {"(^ (log (^ x 2)) -1)", None},
      {"(* (exp x) (^ x -1))", Special, "(exp x)"},
      {"(* (sin (+ (* 3 x) 1)) (^ (+ (^ x 2) 1) -1))", Special, "(sin (+ (* 3 x) 1))"},
      {"(* 5 (cosh x) (^ x -2))", Special, "(cosh x)"},
      {"(exp x)", None},
      {"(* (exp x) (sin x) (^ x -2))", None},
      {"(* (exp (^ x 2)) (^ x -1))", None},
      {"(* (exp x) (+ x 1) (^ x -1))", None},
      {"(* (^ x -2) (^ (log x) -1))", Li, "(log x)"},
      {"(* (^ x -1) (^ (log x) -1))", None},
      {"(* (^ (log x) -1) (^ (log (+ x 1)) -1))", None},
  };
  for (const Case& c : cases) {
    const ExprId f = s(c.f);
    std::optional<std::string> note;
    // The logarithmic note is asked for first, and the factor note is tried only when it has
    // nothing to say.
    if (auto li_note = engine::log_integral_note(f, x, pool)) note = li_note->first;
    else note = engine::non_elementary_factor_note(f, x, pool);
    if (c.note == None) {
      EXPECT_EQ(note, std::nullopt) << c.f;
      continue;
    }
    const std::string named = to_text(pool, s(c.named));
    EXPECT_EQ(note, c.note == Li ? "1/" + named + li : named + special) << c.f;
  }
  EXPECT_EQ(engine::special_integral_name("sinh"), "Shi");
  EXPECT_EQ(engine::special_integral_name("tan"), std::nullopt);
}

TEST_F(Structure, SubstitutionCandidatesAndReciprocal) {
  IdList list;
  std::unordered_set<ExprId> taken;
  ExprId e = s("(* x (exp (^ x 2)) (sin (+ x 1)))");
  engine::substitution_candidates(e, x, pool, list, taken);
  // The candidates are the arguments x^2 and x + 1 of the two functions. The bare factor x is not
  // offered.
  EXPECT_EQ(list, (IdList{s("(^ x 2)"), s("(+ x 1)")}));
  // The same below a DAG that is 2^60 copies of it as a tree.
  for (int k = 0; k < 60; ++k) e = pool.add({e, pool.mul({s("y"), e})});
  IdList shared;
  // Starting again from an empty set and a new list keeps the second search independent of the
  // first.
  taken.clear();
  engine::substitution_candidates(e, x, pool, shared, taken);
  EXPECT_EQ(shared, list);
  // The reciprocal is taken factor by factor and left unsimplified: x^3 becomes x to the power
  // -1*3, and the constant 2 becomes 2^-1.
  EXPECT_EQ(engine::reciprocal(s("(* 2 (^ x 3) y)"), pool),
            s("(* (^ 2 -1) (^ x (* -1 3)) (^ y -1))"));
}

TEST_F(Structure, GeneratorCollection) {
  auto nodes = [&](const char* f) {
    IdList out;
    for (const TowerGen& g : tower::generators(s(f), x, pool)) out.push_back(g.node);
    return out;
  };
  // The repeated exp(x) is collected once.
  EXPECT_EQ(nodes("(+ (* (exp x) (exp (exp x))) (exp x))"), (IdList{s("(exp x)"), s("(exp (exp x))")}));
  EXPECT_EQ(nodes("(+ (exp 2) (log 3) x)"), IdList{});
  // The outer exponential comes before the logarithm inside it, so the list order is not an
  // innermost-first order.
  EXPECT_EQ(nodes("(exp (log x))"), (IdList{s("(exp (log x))"), s("(log x)")}));
  EXPECT_EQ(nodes("(f (exp x) 2)"), IdList{});
  const auto gens = tower::generators(s("(* (log (+ x 1)) (exp (* 2 x)))"), x, pool);
  ASSERT_EQ(gens.size(), 2u);
  EXPECT_EQ(gens[0], (TowerGen{TowerGen::Log, s("(+ x 1)"), s("(log (+ x 1))")}));
  EXPECT_EQ(gens[1].kind, TowerGen::Exp);
  // This function takes the variable first and the expression second, unlike the neighbouring
  // tests.
  EXPECT_TRUE(tower::has_generator(x, s("(sin (exp x))"), pool));
  EXPECT_FALSE(tower::has_generator(x, s("(exp y)"), pool));
  EXPECT_TRUE(radical_ext::contains_subexpr(s("(exp (+ 1 (exp x)))"), s("(exp x)"), pool));
}

TEST_F(Structure, PolynomialInALogGenerator) {
  const ExprId L = s("(log x)");
  // The caller supplies the constant slot, and terms are added to what is there. Entry i belongs
  // to log(x)^i, so 2*log(x)^3 + x fills four entries: 0 + x, two zeros for the missing powers,
  // and 0 + 2. The sums stay unsimplified.
  std::vector<ExprId> coeffs{pool.integer(0)};
  ASSERT_TRUE(tower::poly_in_generator(s("(+ (* 2 (^ (log x) 3)) x)"), L, pool, coeffs, pool.integer(1), 20));
  EXPECT_EQ(coeffs, (std::vector<ExprId>{s("(+ 0 x)"), s("0"), s("0"), s("(+ 0 2)")}));
  // A negative power of the generator, or a function of it standing alone, is no polynomial and is
  // refused.
  for (const char* f : {"(^ (log x) -1)", "(sin (log x))"}) {
    std::vector<ExprId> c{pool.integer(0)};
    EXPECT_FALSE(tower::poly_in_generator(s(f), L, pool, c, pool.integer(1), 20)) << f;
  }
  std::vector<ExprId> c{pool.integer(0)};
  // Inside a product, sin(log x) is accepted as part of the constant coefficient. Success
  // therefore does not prove that the coefficients are free of the generator.
  ASSERT_TRUE(tower::poly_in_generator(s("(* (sin (log x)) x)"), L, pool, c, pool.integer(1), 20));
  EXPECT_EQ(c, (std::vector<ExprId>{s("(+ 0 (* (sin (log x)) x))")}));
}

TEST_F(Structure, CoefficientGrowthIsBudgeted) {
  // As a polynomial in log(x) this needs 100000001 coefficients, so the budget has to stop the
  // growth long before the list is complete.
  const ExprId huge = s("(^ (log x) 100000000)");
  {
    budget::Scope scope(Budget{.max_steps = 1000});
    // A stop is reported in two parts: the call returns false, and the reason is left in the slot.
    // Resetting it first ensures that the reason read below belongs to this call.
    tower::trip_slot().reset();
    std::vector<ExprId> c{pool.integer(0)};
    EXPECT_FALSE(tower::poly_in_generator(huge, s("(log x)"), pool, c, pool.integer(1), 20));
    ASSERT_TRUE(tower::trip_slot());
    // The stop counts the steps the frame took, not the entries wanted.
    EXPECT_EQ(*tower::trip_slot(), BudgetExceeded(budget::stop::StepLimit{1000, 1001}));
    // The step that crosses the limit is counted too, hence 1001 for a limit of 1000.
    EXPECT_EQ(budget::top_frame()->steps_taken, 1001u);
  }
  std::vector<ExprId> c;
  tower::trip_slot().reset();
  // The size argument is a degree, so n needs n + 1 entries, as the last check shows with degree 3
  // and size 4. Starting from an empty list, this request is one entry above the cap, which holds
  // even though the scope above has ended.
  EXPECT_FALSE(tower::resize_coeffs_budgeted(c, tower::kMaxNewCoefficients, pool));
  EXPECT_EQ(*tower::trip_slot(), BudgetExceeded(budget::stop::StepLimit{tower::kMaxNewCoefficients,
                                                                        tower::kMaxNewCoefficients + 1}));
  budget::request_cancel();
  EXPECT_FALSE(tower::resize_coeffs_budgeted(c, 3, pool));
  // The slot was not reset after the previous stop, so this also checks that a new stop replaces
  // the old one.
  EXPECT_EQ(*tower::trip_slot(), BudgetExceeded(budget::stop::Cancelled{}));
  // This fixture has no TearDown that clears the request, so without this line the next call, and
  // later tests, would still see the cancellation.
  budget::clear_cancel();
  EXPECT_TRUE(tower::resize_coeffs_budgeted(c, 3, pool));
  EXPECT_EQ(c.size(), 4u);
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

TEST_F(Structure, LogPowerDecomposition) {
  const ExprId L = s("(log x)");
  struct Case {
    const char* e;
    const char* coefficient;  // nullptr: none
    std::int64_t n;
  };
  // The result is the pair (c, n) with the expression equal to c*L^n. An outer power is spread
  // over the factors and the exponents multiply: (x^2*log(x))^2 gives x^4 and n = 2. The exponent
  // may need evaluating, as 1 + 1 does, but must come out as an integer, so a symbolic y is
  // refused.
  const Case cases[] = {
      {"(log x)", "1", 1},
      {"(* (log x) (^ x -1))", "(^ x -1)", 1},
      {"(* 3 (^ x -1) (^ (log x) -1))", "(* 3 (^ x -1))", -1},
      {"(^ (* x (log x)) 3)", "(^ x 3)", 3},
      {"(^ (* (^ x 2) (log x)) 2)", "(^ x 4)", 2},
      {"(* (log x) (^ (log x) -1))", nullptr, 0},  // n = 0
      {"(^ (log x) (+ 1 1))", "1", 2},
      {"(^ (log x) y)", nullptr, 0},
      {"(sin (log x))", nullptr, 0},
  };
  for (const Case& c : cases) {
    auto r = engine::log_power_decompose(s(c.e), L, pool);
    if (!c.coefficient) {
      EXPECT_EQ(r, std::nullopt) << c.e;
      continue;
    }
    ASSERT_TRUE(r) << c.e;
    EXPECT_EQ(r->first, s(c.coefficient)) << c.e << " gave " << to_text(pool, r->first);
    EXPECT_EQ(r->second, c.n) << c.e;
  }
}

TEST_F(Structure, ConstantRatio) {
  auto q = [](std::initializer_list<long> cs) {
    QPoly p;
    for (long c : cs) p.push_back(BigRat(BigInt(c), BigInt(1)));
    return p;
  };
  // One factor must relate all the coefficients: 2/1, 4/2 and 6/3 are all 2, whereas 7/3 breaks
  // the pattern. Different lengths never match, and two empty polynomials have no defined ratio.
  EXPECT_EQ(engine::constant_ratio(q({2, 4, 6}), q({1, 2, 3})), BigRat(BigInt(2), BigInt(1)));
  EXPECT_EQ(engine::constant_ratio(q({3}), q({6})), BigRat(BigInt(1), BigInt(2)));
  EXPECT_EQ(engine::constant_ratio(q({2, 4, 7}), q({1, 2, 3})), std::nullopt);
  EXPECT_EQ(engine::constant_ratio(q({2, 4}), q({1, 2, 3})), std::nullopt);
  EXPECT_EQ(engine::constant_ratio(q({}), q({})), std::nullopt);
}

TEST_F(Structure, ExponentialTermSplitAndPowers) {
  const ExprId theta = s("(exp x)");
  struct Case {
    const char* t;
    const char* coefficient;  // nullptr: none
    std::int64_t k;
  };
  // The split is coefficient times exp(x)^k, with the exponents of all exponential factors added
  // up. A total of 0, as in exp(x)*exp(x)^-1, gives no result, just like a term without the
  // exponential.
  const Case cases[] = {
      {"(* 3 (^ (exp x) 2) x)", "(* 3 x)", 2},
      {"(exp x)", "1", 1},
      {"(* x y)", nullptr, 0},
      {"(^ (* x (exp x)) 3)", "(^ x 3)", 3},
      {"(^ (exp x) -2)", "1", -2},
      {"(* (exp x) (^ (exp x) -1))", nullptr, 0},
      {"(sin (exp x))", nullptr, 0},
  };
  for (const Case& c : cases) {
    auto r = tower::exp_laurent_coeffs_rec(s(c.t), theta, pool);
    if (!c.coefficient) {
      EXPECT_EQ(r, std::nullopt) << c.t;
      continue;
    }
    ASSERT_TRUE(r) << c.t;
    EXPECT_EQ(r->first, s(c.coefficient)) << c.t << " gave " << to_text(pool, r->first);
    EXPECT_EQ(r->second, c.k) << c.t;
  }
  // Integer exponents are multiplied out, 2*3 = 6, while the fractional exponent 1/2 stays nested
  // under the new power. Exponent 0 gives 1, and a resulting exponent of 1 drops the power node.
  EXPECT_EQ(tower::pow_i64(s("(^ x 2)"), 3, pool), s("(^ x 6)"));
  EXPECT_EQ(tower::pow_i64(s("(^ x 1/2)"), 2, pool), s("(^ (^ x 1/2) 2)"));
  EXPECT_EQ(tower::pow_i64(s("(^ x -1)"), -1, pool), x);
  EXPECT_EQ(tower::pow_i64(s("y"), 0, pool), s("1"));
  EXPECT_EQ(tower::pow_i64(s("y"), 1, pool), s("y"));
}

TEST_F(Structure, LogDerivativeTier) {
  struct Case {
    const char* f;
    const char* F;  // nullptr: does not apply
  };
  // The rule needs c*h'/h beside a power n of log(h) and returns c*log(h)^(n+1)/(n+1), or
  // c*log(log(h)) for n = -1. In the last row h = x^2 + 1, h'/h = 2x/(x^2 + 1), c = 1 and n = 3,
  // which gives log(h)^4/4. With 1/(x + 1) beside log(x) the factor does not match h'/h, so the
  // tier does not apply.
  const Case cases[] = {
      {"(* (log x) (^ x -1))", "(* 1/2 (^ (log x) 2))"},
      {"(* 3 (^ x -1) (^ (log x) -1))", "(* 3 (log (log x)))"},
      {"(* (^ x -1) (^ (log x) -1))", "(log (log x))"},
      {"(* (^ (log x) 2) (^ (+ x 1) -1))", nullptr},
      {"(* (log x) (log (+ x 1)))", nullptr},
      {"(* (* 2 x) (^ (+ (^ x 2) 1) -1) (^ (log (+ (^ x 2) 1)) 3))", "(* 1/4 (^ (log (+ (^ x 2) 1)) 4))"},
  };
  for (const Case& c : cases) {
    auto d = engine::log_derivative_tier(s(c.f), x, pool);
    if (!c.F) {
      EXPECT_EQ(d, std::nullopt) << c.f;
      continue;
    }
    ASSERT_TRUE(d) << c.f;
    EXPECT_STREQ(d->steps.at(0).rule, "log_derivative_rule");
    EXPECT_EQ(d->steps[0].before, s(c.f));
    EXPECT_EQ(d->steps[0].after, d->value);
    // Here the derivative has to match exactly, and an undecided verdict is not enough.
    EXPECT_EQ(engine::check_antiderivative(d->value, s(c.f), x, pool), engine::Verdict::Exact) << c.f;
    // The tier returns a simplified value, so the expected form is simplified in the same way
    // before the ids are compared.
    EXPECT_EQ(d->value, rules::simplify(s(c.F), pool).value) << c.f << " gave " << to_text(pool, d->value);
  }
}

}  // namespace
}  // namespace vantorel
