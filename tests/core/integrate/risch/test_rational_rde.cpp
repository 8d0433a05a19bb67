// The Risch differential equation over Q(x) and Q[x]. Every solution is
// checked against the equation itself in Q(x) arithmetic (an oracle apart
// from the solver's own check); random families cover solvable equations
// built from a known solution.
#include <gtest/gtest.h>

#include <random>

#include "core/common/panic.hpp"
#include "core/integrate/risch/rational_rde.hpp"

#include "test_qpoly_literals.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;

// y′ + f·y − g in Q(x).
RatFn residual(const RatFn& y, const RatFn& f, const RatFn& g) {
  // Zero exactly when y solves the equation, because RatFn reduces to a normal form and is_zero
  // needs no further cancellation.
  return RatFn::sub(RatFn::add(RatFn::derivative(y), RatFn::mul(f, y)), g);
}

// The result has exactly the given degree: a zero leading coefficient is replaced by 1. It is
// therefore never the zero polynomial, even for degree 0, and can serve as a denominator.
QPoly random_qpoly(std::mt19937& rng, int degree) {
  std::uniform_int_distribution<long> coef(-9, 9), den(1, 3);
  QPoly p;
  for (int i = 0; i <= degree; ++i) p.push_back(q(coef(rng), den(rng)));
  if (p.back().sign() == 0) p.back() = q(1);
  return p;
}

TEST(RationalRde, OutcomeTable) {
  enum Want { Solved, NoSolution, Failed };
  struct Case {
    const char* name;
    QPoly f_num, f_den, g_num, g_den;
    Want want;
    // The defaults let a row give only what its outcome needs; y is read for Solved rows and error
    // for Failed ones.
    RatFn y{};                     // Solved
    RischRdeError error{};         // Failed
  };
  const QPoly one = P({1}), X = P({0, 1});
  // For f = n/x and g = 1, trying y = c·x gives c + n·c = 1, so c = 1/(n + 1): n = −5 gives −1/4
  // and n = −511 gives −1/510. The homogeneous solution x^(−n) is rational for integer n, so the
  // answer is not unique and the table fixes the one without it. The rows at 511 and 512 sit on
  // both sides of the ansatz cap.
  const std::vector<Case> cases = {
      {"y' + y = 1", one, one, one, one, Solved, RatFn::make(one, one)},
      {"y' + y/x = 1 drops c/x", one, X, one, one, Solved, RatFn::make(P({0, q(1, 2)}), one)},
      {"y' + y = 1/x", one, one, one, X, NoSolution},
      {"y' + 2y/x = 1/x^2", P({2}), X, one, P({0, 0, 1}), Solved, RatFn::make(one, X)},
      {"double pole without simple part", one, P({0, 0, 1}), P({1, 1, -1}), P({0, 0, 1, 2, 1}), Solved,
       RatFn::make(one, P({1, 1}))},
      {"y' - 5y/x = 1 drops x^5", P({-5}), X, one, one, Solved, RatFn::make(P({0, q(-1, 4)}), one)},
      {"y' + y/(2x) = 1", one, P({0, 2}), one, one, Solved, RatFn::make(P({0, q(2, 3)}), one)},
      {"ansatz cap 511 accepted", P({-511}), X, one, one, Solved, RatFn::make(P({0, q(-1, 510)}), one)},
      {"ansatz cap 512 refused", P({-512}), X, one, one, Failed, {}, RischRdeError::AnsatzCap},
      {"residue 2000 refused", P({2000}), X, one, one, Failed, {}, RischRdeError::ResidueSearchCap},
      {"residue 1024 searched, then ansatz cap", P({1024}), X, one, one, Failed, {}, RischRdeError::AnsatzCap},
      {"g = 0", one, X, {}, one, Solved, RatFn::make({}, one)},
      {"zero f denominator, even for g = 0", one, {}, {}, one, Failed, {}, RischRdeError::MalformedInput},
      {"zero g denominator", one, X, one, P({0, 0}), Failed, {}, RischRdeError::MalformedInput},
      {"untrimmed inputs", P({1, 0}), P({0, 1, 0}), P({1, 0, 0}), P({1, 0}), Solved,
       RatFn::make(P({0, q(1, 2)}), one)},
      {"f = 0 is integration", {}, one, P({0, 0, 3}), one, Solved, RatFn::make(P({0, 0, 0, 1}), one)},
      {"f = 0, g = 1/x is a logarithm", {}, one, one, X, NoSolution},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The polynomials go in raw, so untrimmed inputs and zero denominators reach the solver's own
    // checks.
    const RdeOutcome out = rational_rde::solve(c.f_num, c.f_den, c.g_num, c.g_den);
    switch (c.want) {
      case Solved:
        ASSERT_NE(out.solution(), nullptr);
        // Exact equality fixes which solution is returned when a homogeneous one could be added;
        // the residual then checks the equation independently of the expected value.
        EXPECT_EQ(*out.solution(), c.y);
        // RatFn::make panics on a zero denominator, so the quotients are built only here, where
        // the rows have nonzero ones.
        EXPECT_TRUE(residual(*out.solution(), RatFn::make(c.f_num, c.f_den), RatFn::make(c.g_num, c.g_den))
                        .is_zero());
        break;
      case NoSolution: EXPECT_TRUE(out.is_no_solution()); break;
      case Failed: EXPECT_EQ(out.error(), c.error); break;
    }
  }
}

TEST(RationalRde, DisplayTexts) {
  EXPECT_EQ(display(RischRdeError::AnsatzCap), "the RDE ansatz exceeds the internal size cap");
  EXPECT_EQ(display(RischRdeError::MalformedInput), "malformed input (zero denominator)");
}

TEST(RationalRde, LinearSolver) {
  using Rows = std::vector<std::vector<BigRat>>;
  // Column 0 is zero in both rows, so the first unknown is free and comes back as 0, while both
  // rows agree on 1 for the second. With right sides 1 and 3 they would need 1 and 3/2, which is
  // inconsistent.
  auto consistent = rational_rde::solve_linear_q(Rows{{q(0), q(1)}, {q(0), q(2)}}, {q(1), q(2)}, 2);
  ASSERT_TRUE(consistent);
  EXPECT_EQ(*consistent, (std::vector<BigRat>{q(0), q(1)}));
  EXPECT_FALSE(rational_rde::solve_linear_q(Rows{{q(0), q(1)}, {q(0), q(2)}}, {q(1), q(3)}, 2));
  // A pivot found below the first row, and a row swap carrying its right side.
  auto swapped = rational_rde::solve_linear_q(Rows{{q(0), q(2)}, {q(3), q(1)}}, {q(4), q(5)}, 2);
  ASSERT_TRUE(swapped);
  // 2b = 4 gives b = 2, then 3a + b = 5 gives a = 1; swapping rows without their right sides would
  // give other values.
  EXPECT_EQ(*swapped, (std::vector<BigRat>{q(1), q(2)}));
}

// y′ + 2x·y = q′ + 2x·q has the unique solution q (the homogeneous solution
// exp(−x²) is not rational): the general solver, the polynomial-f solver and
// the polynomial RDE all return it.
TEST(RationalRde, RandomPolynomialSolutionsComeBack) {
  std::mt19937 rng(4821);
  const QPoly two_x = P({0, 2});
  for (int trial = 0; trial < 40; ++trial) {
    // Degrees run from 0 to 10.
    const QPoly y = random_qpoly(rng, static_cast<int>(rng() % 11));
    const QPoly g = QPoly::add(QPoly::derivative(y), QPoly::mul(two_x, y));
    const RdeOutcome general = rational_rde::solve(two_x, P({1}), g, P({1}));
    ASSERT_NE(general.solution(), nullptr);
    EXPECT_EQ(*general.solution(), RatFn::make(y, P({1})));
    const RdeOutcome poly_f = rational_rde::solve_poly_f(two_x, g, P({1}));
    ASSERT_NE(poly_f.solution(), nullptr);
    EXPECT_EQ(*poly_f.solution(), RatFn::make(y, P({1})));
    // This solver takes p′ + k·a·p = q with the factor k apart from a, so k = 1 and a = 2x state
    // the same equation as above.
    auto p = solve_poly_rde(1, P({0, 2}), g);
    ASSERT_TRUE(p);
    EXPECT_TRUE(QPoly::eq(*p, y));
  }
}

// g = y′ + f·y for random rational y and f: a solution exists, so the solver
// never answers NoSolution, and what it returns satisfies the equation (it
// may differ from y by a rational homogeneous solution).
TEST(RationalRde, RandomRationalEquationsAreSolved) {
  std::mt19937 rng(913);
  int solved = 0;
  const int trials = 60;
  for (int trial = 0; trial < trials; ++trial) {
    // The numerator has degree 0 to 3 and the denominator degree 0 to 2; neither is zero, so make
    // cannot panic.
    const RatFn y = RatFn::make(random_qpoly(rng, static_cast<int>(rng() % 4)),
                                random_qpoly(rng, static_cast<int>(rng() % 3)));
    QPoly f_den = random_qpoly(rng, 1 + static_cast<int>(rng() % 2));
    if (trial % 3 == 0) f_den = QPoly::mul(f_den, f_den);  // repeated poles too
    const RatFn f = RatFn::make(random_qpoly(rng, static_cast<int>(rng() % 3)), f_den);
    const RatFn g = RatFn::add(RatFn::derivative(y), RatFn::mul(f, y));
    const RdeOutcome out = rational_rde::solve(f.num, f.den, g.num, g.den);
    SCOPED_TRACE(trial);
    // A failure at one of the solver's caps is allowed here; only the claim that no solution
    // exists would contradict the known y.
    ASSERT_FALSE(out.is_no_solution());
    if (const RatFn* s = out.solution()) {
      EXPECT_TRUE(residual(*s, f, g).is_zero());
      ++solved;
    }
  }
  // At least 45 of the 60 trials must be solved, since the loop alone would also pass if the
  // solver failed on all of them.
  EXPECT_GE(solved, trials * 3 / 4);
}

TEST(PolyRde, Table) {
  struct Case {
    const char* name;
    std::int64_t k;
    QPoly a, q;
    // An engaged empty polynomial means the solution p = 0, while nullopt means that no polynomial
    // solution exists.
    std::optional<QPoly> want;
  };
  // The rows follow from p′ + k·a·p = q. With k = 2, a = 2x and p = x², the sum is 2x + 4x³. For a
  // = x and q = 5 + x², the top term forces p = x + c and the x coefficient forces c = 0, but then
  // the constant is 1 and not 5. For q = 1 a nonzero p would leave a term of degree at least 1.
  const std::vector<Case> cases = {
      {"q = 0, even with k = 0", 0, P({0, 1}), {}, QPoly{}},
      {"a = 0 integrates", 3, {}, P({0, 0, 3}), P({0, 0, 0, 1})},
      {"p = x - 1", 1, P({1}), P({0, 1}), P({-1, 1})},
      {"eta = x^2, k = 2", 2, P({0, 2}), P({0, 2, 0, 4}), P({0, 0, 1})},
      {"deg q < deg a", 1, P({0, 1}), P({1}), std::nullopt},
      {"top matches, low coefficients do not", 1, P({0, 1}), P({5, 0, 1}), std::nullopt},
      {"negative k", -1, P({0, 2}), P({1, 0, -2}), P({0, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = solve_poly_rde(c.k, c.a, c.q);
    ASSERT_EQ(p.has_value(), c.want.has_value());
    if (p) EXPECT_TRUE(QPoly::eq(*p, *c.want));
  }
  // With q nonzero, k = 0 is a broken precondition and panics instead of returning nullopt; only q
  // = 0 is answered for that k, as the first row shows.
  try {
    solve_poly_rde(0, P({0, 1}), P({1}));
    ADD_FAILURE() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.message(), "solve_poly_rde called with k=0: caller bug");
  }
}

}  // namespace
}  // namespace vantorel
