// Recurrence asymptotics: verdicts, exact ρ and α, singular indices, the
// refusals, the forward run, the fit and its hypotheses, and number texts.
// (mpmath checks the fitted constants in tests/python/test_recurrence_asymptotics.py.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/holonomic/asymptotics/asymptotics.hpp"
#include "core/kernel/display.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

using namespace asymptotics;

using testing::q;

// A test hands run() coefficient expressions in n, lowest shift first: {p_0, p_1, p_2} stands for
// p_0·u(n) + p_1·u(n+1) + p_2·u(n+2) = 0. The result is then read through its verdict, its exact
// fields and its derivation lines. All expressions must come from this pool p, because run()
// passes the same pool on.
struct RecAsymTest : ::testing::Test {
  ExprPool p;
  ExprId n = p.symbol("n");
  ExprId k(std::int64_t v) { return p.integer_big(BigInt::from_i64(v)); }
  // a + b·n
  ExprId lin(std::int64_t a, std::int64_t b) { return p.add({k(a), p.mul({k(b), n})}); }
  // Without terms only the recurrence itself is studied. With terms, terms[0] is u(start), and the
  // sequence can be run forward.
  Outcome run(IdList coeffs, std::optional<std::vector<BigRat>> terms = std::nullopt, std::int64_t start = 0) {
    return asymptotics_from_recurrence(coeffs, n, terms, start, p);
  }
  // Turns an outcome into one comparable string: "ok", the catalogue code of an AsymptoticError,
  // or "budget" for the other alternative of the error variant.
  std::string code(const Outcome& r) {
    if (r) return "ok";
    if (const auto* e = std::get_if<AsymptoticError>(&r.error())) return std::string(errors::entry(AsymptoticError::kFamily, static_cast<std::size_t>(e->kind())).code);
    return "budget";
  }
  // The whole line must match, so a change of wording, spacing or digits in a derivation line
  // fails the test.
  bool logged(const RecurrenceAsymptotics& r, std::string_view line) {
    return std::find(r.derivation.begin(), r.derivation.end(), line) != r.derivation.end();
  }
};

TEST_F(RecAsymTest, VerdictsOfConstantCoefficientRecurrences) {
  // u(n+2) − 3u(n+1) + 2u(n) = 0 has χ = (t − 1)(t − 2), so 2 dominates alone and, being simple
  // with constant coefficients, gives exponent 0.
  auto two = run({k(2), k(-3), k(1)});
  ASSERT_TRUE(two);
  EXPECT_STREQ(verdict_name(two->verdict), "single_dominant_root");
  EXPECT_EQ(two->growth_rate_exact, q(2));
  EXPECT_EQ(two->polynomial_exponent_exact, q(0));
  EXPECT_TRUE(logged(*two, "characteristic polynomial χ(t) = t^2 - 3·t + 2"));

  // χ = t² − t − 1 has an irrational dominant root: the floating value is filled in and the exact
  // rational one stays empty.
  auto fib = run({k(-1), k(-1), k(1)});
  ASSERT_TRUE(fib);
  EXPECT_DOUBLE_EQ(*fib->growth_rate, 1.618033988749895);
  EXPECT_FALSE(fib->growth_rate_exact);
  EXPECT_TRUE(logged(*fib, "dominant root ρ ≈ 1.618033988749895 , simple"));

  // χ = t² − 1 has the roots 1 and −1 of equal modulus; neither dominates, so no growth rate may
  // be reported.
  auto osc = run({k(-1), k(0), k(1)});
  ASSERT_TRUE(osc);
  ASSERT_TRUE(std::holds_alternative<verdict::EqualModulusRoots>(osc->verdict));
  EXPECT_EQ(std::get<verdict::EqualModulusRoots>(osc->verdict).count, 2u);
  EXPECT_TRUE(verdict_reason(osc->verdict).starts_with("2 distinct characteristic roots"));
  EXPECT_FALSE(osc->growth_rate);

  // χ = (t − 1)²: one distinct root counted twice, which is a different verdict from two roots of
  // equal modulus.
  auto rep = run({k(1), k(-2), k(1)});
  ASSERT_TRUE(rep);
  EXPECT_EQ(std::get<verdict::RepeatedDominantRoot>(rep->verdict).multiplicity, 2u);
  EXPECT_TRUE(logged(*rep, "roots of χ, modulus-descending: 1.000000000000 (multiplicity 2)"));

  // A zero highest coefficient is dropped before the order is taken, so four coefficients give
  // order 2 here, not 3.
  auto trailing = run({k(2), k(-3), k(1), k(0)});
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->order, 2u);
}

TEST_F(RecAsymTest, PolynomialCoefficients) {
  // Central binomials (n+1)·u(n+1) − (4n+2)·u(n) and Catalan (n+2)·u(n+1) − (4n+2)·u(n).
  auto central = run({lin(-2, -4), lin(1, 1)});
  ASSERT_TRUE(central);
  // u(n+1)/u(n) = (4n+2)/(n+1) ≈ 4·(1 − 1/(2n)), so the rate is 4 and the exponent −1/2. For
  // Catalan the divisor n+2 gives 4·(1 − 3/(2n)), hence −3/2.
  EXPECT_EQ(central->growth_rate_exact, q(4));
  EXPECT_EQ(central->polynomial_exponent_exact, q(-1, 2));
  auto catalan = run({lin(-2, -4), lin(2, 1)});
  ASSERT_TRUE(catalan);
  EXPECT_EQ(catalan->polynomial_exponent_exact, q(-3, 2));

  // χ collects the coefficients of the highest power of n. In n·u(n) + u(n+1) = 0 only p_0 reaches
  // degree 1, so χ is a constant although the order is 1.
  auto degenerate = run({n, k(1)});
  ASSERT_TRUE(degenerate);
  const auto& d = std::get<verdict::DegenerateLeadingCoefficient>(degenerate->verdict);
  EXPECT_EQ(d.order, 1u);
  EXPECT_EQ(d.chi_degree, 0u);
  EXPECT_TRUE(logged(*degenerate, "deg p_1 = 0 < 1, so deg χ = 0 < 1"));

  EXPECT_TRUE(run({p.mul({p.rational(1, 2), n}), lin(1, 1)}));  // n/2 is a polynomial over ℚ
}

TEST_F(RecAsymTest, Refusals) {
  // One coefficient relates no two terms, and {1, 0} is the same case once its trailing zero is
  // dropped. The 005 cases are a χ whose only root is 0, a coefficient that is not a polynomial,
  // and one in a foreign symbol.
  EXPECT_EQ(code(run({k(1)})), "E-ASYMPT-001");
  EXPECT_EQ(code(run({k(1), k(0)})), "E-ASYMPT-001");
  EXPECT_EQ(code(run({k(-1), lin(-3, 1)})), "E-ASYMPT-005");  // χ(t) = t
  EXPECT_EQ(code(run({p.pow(lin(1, 1), k(-1)), k(1)})), "E-ASYMPT-005");
  EXPECT_EQ(code(run({p.symbol("m"), k(1)})), "E-ASYMPT-005");
}

TEST_F(RecAsymTest, SingularIndices) {
  // zeros lists the integer roots of lead in ascending order, leaving out those below start: n − 3
  // has the root 3 from start 0 and none from start 5.
  const struct {
    ExprId lead;
    std::int64_t start;
    std::vector<std::int64_t> zeros;
    bool complete;
  } rows[] = {
      {lin(-3, 1), 0, {3}, true},
      {lin(-3, 1), 5, {}, true},
      {p.add({p.pow(n, k(2)), k(1)}), 0, {}, true},
      {p.mul({lin(-3, 1), lin(5, 1), n}), -10, {-5, 0, 3}, true},
      // constant terms past the divisor search: the zeros come from the linear factors over Z
      {p.add({p.mul({k(2), p.pow(n, k(2))}), p.integer_big(*BigInt::parse("34359738421"))}), 0, {}, true},
      {p.mul({p.add({n, p.integer_big(*BigInt::parse("-34359738421"))}), lin(1, 1)}), -3, {-1, 34359738421}, true},
  };
  for (const auto& row : rows) {
    const auto f = asymptotic_common::expr_to_ratfn(row.lead, n, p);
    ASSERT_TRUE(f);
    // Only the numerator is searched; the conversion to a rational function must succeed first.
    auto [zeros, complete] = integer_zeros(f->num, row.start);
    EXPECT_EQ(zeros, row.zeros) << to_text(p, row.lead);
    EXPECT_EQ(complete, row.complete) << to_text(p, row.lead);
  }
}

TEST_F(RecAsymTest, EventuallyZeroAndComponents) {
  // u(n+1) = (n − 3)·u(n)/(n + 1) from u(0) = 1 gives 1, −3, 3, −1, then 0 at index 4, and each
  // later term is a multiple of that zero.
  auto zero = run({lin(-3, 1), lin(-1, -1)}, std::vector<BigRat>{q(1)});
  ASSERT_TRUE(zero);
  ASSERT_TRUE(std::holds_alternative<verdict::EventuallyZero>(zero->verdict));
  EXPECT_EQ(std::get<verdict::EventuallyZero>(zero->verdict).from, 4);
  EXPECT_FALSE(zero->growth_rate);
  EXPECT_TRUE(logged(*zero, "the sequence is zero for every index from 4 on, so it has no growth rate"));

  // n·u(n + 1) = 0 alone: u(1) is free (0·u(1) = 0), every later term zero.
  auto one_term = run({k(0), n});
  ASSERT_TRUE(one_term);
  EXPECT_EQ(std::get<verdict::EventuallyZero>(one_term->verdict).from, 2);

  // Both initial values are zero, so the sequence vanishes from its start index 7, not from 0.
  auto all_zero = run({k(2), k(-3), k(1)}, std::vector<BigRat>{q(0), q(0)}, 7);
  EXPECT_EQ(std::get<verdict::EventuallyZero>(all_zero->verdict).from, 7);

  // 2^n·a + b with the constant solution: with constant coefficients the
  // terms' generating function 1/(1 − z) shows exactly that the component
  // along 2 is zero, so χ becomes t − 1 and the growth rate 1.
  auto constant = run({k(2), k(-3), k(1)}, std::vector<BigRat>{q(1), q(1)});
  ASSERT_TRUE(constant);
  EXPECT_EQ(constant->component, Component::FollowsExactly);
  EXPECT_EQ(constant->growth_rate_exact, q(1));
  // QxPoly lists coefficients from the constant term up, so this is t − 1.
  EXPECT_EQ(constant->chi, (QxPoly{q(-1), q(1)}));
  // With coefficients in n (u = 1 solves it, roots 2 and 1 again) finitely
  // many terms do not prove that the component along ρ = 2 is zero.
  auto slow = run({lin(1, 2), lin(-2, -3), lin(1, 1)}, std::vector<BigRat>{q(1), q(1)});
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->component, Component::NotChecked);
  EXPECT_FALSE(slow->fit);
  EXPECT_FALSE(slow->leading_term);

  // The analysis succeeds without terms; only the parts that need the sequence itself stay empty.
  auto none = run({k(2), k(-3), k(1)});
  EXPECT_EQ(none->component, Component::NotChecked);
  EXPECT_TRUE(logged(*none, "no connection constant: 0 initial terms were supplied and 2 are needed to run the "
                            "recurrence forward"));
  EXPECT_FALSE(none->max_relative_error());
  EXPECT_TRUE(none->report().terms.empty());
}

TEST_F(RecAsymTest, CatalanFitGivesTheConstantAndALeadingTerm) {
  auto r = run({lin(-2, -4), lin(2, 1)}, std::vector<BigRat>{q(1)});
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->fit);
  EXPECT_EQ(r->fit->status, FitStatus::Converged);
  // Catalan numbers grow like 4^n·n^(−3/2)/√π, and acos(−1) is π.
  EXPECT_NEAR(r->fit->constant, 1 / std::sqrt(std::acos(-1.0)), 1e-6);
  EXPECT_EQ(r->fit->fitted_at, 1024);
  ASSERT_TRUE(r->leading_term);
  EXPECT_EQ(r->component, Component::Follows);
  EXPECT_EQ(r->rows.size(), 4u);
  EXPECT_LT(*r->max_relative_error(), 0.015);  // 9/(8·80) at the first gate point
  const AsymptoticReport rep = r->report();
  EXPECT_STREQ(rep.method, "poincare-perron");
  EXPECT_EQ(rep.rigor, Rigor::NumericallyConsistent);
  EXPECT_EQ(rep.hypotheses.size(), 7u);
}

TEST_F(RecAsymTest, ARunStopsAtAVanishingLeadingCoefficient) {
  // (n − 3)·u(n+1) − (2n + 1)·u(n) = 0 cannot pass n₀ = 3.
  auto r = run({lin(-1, -2), lin(-3, 1)}, std::vector<BigRat>{q(1)});
  ASSERT_TRUE(r);
  // The rate comes from χ = t − 2 alone, so it survives a run that cannot get past u(3): forming
  // u(4) would divide by n − 3 = 0.
  EXPECT_EQ(r->growth_rate_exact, q(2));
  EXPECT_EQ(r->singular_indices, std::vector<std::int64_t>{3});
  EXPECT_TRUE(logged(*r, "no connection constant: the recurrence could only be run forward to n = 3, short of the n "
                         "= 1024 the fit needs — the leading coefficient vanishes at an integer in range, or the terms "
                         "outgrew the size cap"));
}

TEST_F(RecAsymTest, AStepBudgetStopsTheForwardRun) {
  // The scope must be alive while run() works. Ten steps cannot reach the index 1024 used by the
  // fit, and the budget error has to come back as the error rather than as a result without a fit.
  budget::Scope scope(Budget{.max_steps = 10});
  auto r = run({lin(-2, -4), lin(2, 1)}, std::vector<BigRat>{q(1)});
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
}

TEST(RecAsymTexts, NumberFormats) {
  EXPECT_EQ(sci(1e-6), "1e-6");
  EXPECT_EQ(sci(1e-3), "1e-3");
  EXPECT_EQ(sci_digits(1.25e-4, 3), "1.250e-4");
  // Zero has no decimal exponent of its own and is shown with exponent 0.
  EXPECT_EQ(sci_digits(0, 3), "0.000e0");
  // The fields are real part, imaginary part, modulus (√(1.5² + 2²) = 2.5) and multiplicity; a
  // multiplicity of 1 is not printed.
  EXPECT_EQ(format_roots({{1.5, -2, 2.5, 1}}), "1.500000000000-2.000000000000i");
  EXPECT_EQ(integer_divisors(12), (std::vector<std::uint64_t>{1, 2, 3, 4, 6, 12}));
}

}  // namespace
}  // namespace vantorel
