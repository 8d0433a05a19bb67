// Real-root isolation (tables, the stop at the work-item limit, the ball of
// an interval) and the Gaussian-rational residues.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/gauss.hpp"
#include "core/poly/real_roots.hpp"
#include "test_qpoly_literals.hpp"
#include "test_values.hpp"

using namespace vantorel;

namespace {

using vantorel::testing::q;
// Both parts share the denominator d, so g(0, -1, 2) is -i/2 and g(1, 2) is 1 + 2i.
GaussRat g(long re, long im, long d = 1) { return {q(re, d), q(im, d)}; }
// Coefficients run from the constant term upwards: ints({-4, 0, 1}) is x^2 - 4.
std::vector<BigInt> ints(std::initializer_list<long> c) { return {c.begin(), c.end()}; }
using vantorel::testing::P;

TEST(RealRoots, Table) {
  struct Case {
    std::vector<BigInt> coeffs;
    // Expected intervals stand in ascending order. A rational root here comes back as a point with
    // lo == hi, an irrational one between two integers (x^2 - 2 gives [-2, -1] and [1, 2]), and
    // the double root of (x - 1)^2 is listed once.
    std::vector<std::pair<BigRat, BigRat>> intervals;
  } cases[] = {
      {ints({-4, 0, 1}), {{q(-2), q(-2)}, {q(2), q(2)}}},
      {ints({0, -1, 0, 1}), {{q(-1), q(-1)}, {q(0), q(0)}, {q(1), q(1)}}},
      {ints({1, -2, 1}), {{q(1), q(1)}}},
      {ints({-1, 2}), {{q(1, 2), q(1, 2)}}},
      {ints({-2, 0, 1}), {{q(-2), q(-1)}, {q(1), q(2)}}},
      {ints({5}), {}},
  };
  for (const Case& c : cases) {
    auto r = real_roots::isolate_real_roots(c.coeffs);
    ASSERT_TRUE(r);
    // The sizes must agree before the loop indexes both lists with one counter.
    ASSERT_EQ(r->size(), c.intervals.size());
    for (std::size_t i = 0; i < r->size(); ++i) {
      EXPECT_EQ((*r)[i].lo, c.intervals[i].first);
      EXPECT_EQ((*r)[i].hi, c.intervals[i].second);
    }
  }
  // The coefficients {0, 0} are the zero polynomial with a spare leading zero. It must be an
  // error, unlike the nonzero constant {5}, which succeeds with an empty list.
  auto zero = real_roots::isolate_real_roots(ints({0, 0}));
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "zero polynomial has infinitely many roots (E-ROOT-002)");
}

// An expanded sum of integer multiples of powers is read term by term; the
// intervals and the refusals are those of the general conversion, whatever
// the order of a term's factors, a degree given twice, terms that cancel
// or a term the direct read does not know.
TEST(RealRoots, ExpandedSumsAreReadAsTheGeneralConversionReadsThem) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  // The fixed seed lets a failing case be reproduced by running the same build again.
  std::mt19937 rng(1230);
  // Zero coefficients and degrees 0 and 1 are in range on purpose of coverage, and shapes 3 to 5
  // all reach the default branch, so about half the terms have the plain coefficient-first form.
  std::uniform_int_distribution<int> coeff(-40, 40), degree(0, 9), shape(0, 5);
  auto term = [&](int c, int k) -> ExprId {
    const ExprId power = k == 1 ? x : pool.pow(x, pool.integer(k));
    switch (shape(rng)) {
      // This shape drops c for k > 0, giving a bare power with an implied coefficient of 1.
      case 0: return k == 0 ? pool.integer(c) : power;
      case 1: return pool.mul({power, pool.integer(c)});
      case 2: return pool.mul({pool.integer(c), pool.rational(1, 2), power});  // not read directly
      default: return k == 0 ? pool.integer(c) : pool.mul({pool.integer(c), power});
    }
  };
  // The reference path: convert to a polynomial in x, then isolate. A failed conversion is wrapped
  // as not_polynomial so that its message can be compared with the one from real_roots_entry.
  auto general = [&](ExprId e) -> std::expected<real_roots::Intervals, RealRootError> {
    auto p = UniPoly::from_symbolic_rational(e, x, pool);
    if (!p) return std::unexpected(RealRootError::not_polynomial(p.error()));
    return real_roots::isolate_real_roots(*p);
  };
  std::vector<ExprId> cases{pool.add({x, pool.mul({pool.integer(-1), x})}),  // the zero polynomial
                            pool.add({pool.pow(x, pool.integer(2)), pool.mul({pool.integer(-2), y})}),
                            pool.add({pool.pow(x, pool.integer(3)), pool.integer(-8)})};
  for (int n = 0; n < 200; ++n) {
    IdList terms;
    // Sums have 2 to 8 terms over only ten degrees, so repeated degrees come up often.
    const int count = 2 + n % 7;
    for (int t = 0; t < count; ++t) terms.push_back(term(coeff(rng), degree(rng)));
    cases.push_back(pool.add(std::move(terms)));
  }
  for (ExprId e : cases) {
    auto want = general(e);
    auto got = real_roots::real_roots_entry(pool, e, x);
    // Both paths must accept or both refuse; only then is it valid to read the error or the value
    // of each below.
    ASSERT_EQ(got.has_value(), want.has_value()) << to_text(pool, e);
    if (!want) {
      EXPECT_EQ(got.error().message(), want.error().message());
      continue;
    }
    ASSERT_EQ(got->size(), want->size()) << to_text(pool, e);
    for (std::size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ((*got)[i].lo, (*want)[i].lo) << to_text(pool, e);
      EXPECT_EQ((*got)[i].hi, (*want)[i].hi) << to_text(pool, e);
    }
  }
}

TEST(RealRoots, ZeroEndsAreMovedOffRoots) {
  // (x - 2)(x + 2)(x - 1)(x + 1)(7x^8 + ... ) leaves a child interval whose
  // ends are the divided-out roots -2 and -1.
  auto r = real_roots::isolate_real_roots(ints({-4608, -9408, 8752, 32976, -9024, -77648, 7601, 140578, -5623,
                                                -200514, 11934, 242764, -36419, -231826, 71032, 158068, -73164,
                                                -72046, 40646, 21492, -12451, -5038, 1275, 602, 49}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 8u);
  // The strict comparison demands a gap: neighbouring intervals may not even share an end. Writing
  // i + 1 < size() also avoids unsigned wrap-around on an empty result.
  for (std::size_t i = 0; i + 1 < r->size(); ++i) EXPECT_LT((*r)[i].hi, (*r)[i + 1].lo);
}

TEST(RealRoots, LargeRootsAreReachedByShifts) {
  // Roots far beyond the doubling search's range, single and clustered.
  const BigInt big = BigInt::from_i64(1000000000000000LL);
  BigInt big1 = big;
  // Only the copy is incremented; big must stay 10^15 for the products and the expected roots.
  mpz_add_ui(big1.get(), big1.get(), 1);
  BigInt prod;  // (x − 10^15)(x − 10^15 − 1) = x² − (2·10^15 + 1)x + 10^15(10^15 + 1)
  mpz_mul(prod.get(), big.get(), big1.get());
  BigInt sum;
  mpz_add(sum.get(), big.get(), big1.get());
  // Negated because the x coefficient is minus the sum of the roots.
  mpz_neg(sum.get(), sum.get());
  BigInt neg_big;
  mpz_neg(neg_big.get(), big.get());
  for (const auto& [coeffs, roots] :
       std::vector<std::pair<std::vector<BigInt>, std::vector<BigInt>>>{
           {{neg_big, BigInt(1)}, {big}},
           {{big, BigInt(1)}, {neg_big}},
           {{prod, sum, BigInt(1)}, {big, big1}},
       }) {
    auto r = real_roots::isolate_real_roots(coeffs);
    ASSERT_TRUE(r);
    // The two roots one unit apart must get an interval each, not a shared one.
    ASSERT_EQ(r->size(), roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) {
      // Only containment is required here, since the exact ends depend on how the search splits.
      EXPECT_LE((*r)[i].lo, BigRat(roots[i], BigInt(1)));
      EXPECT_GE((*r)[i].hi, BigRat(roots[i], BigInt(1)));
    }
  }
  // x³ − 10^15·x with a root at 0 and ±√(10^15).
  auto r = real_roots::isolate_real_roots(std::vector<BigInt>{BigInt(0), neg_big, BigInt(0), BigInt(1)});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 3u);
}

TEST(RealRoots, WorkItemLimitIsReported) {
  // Wilkinson-like clusters need many items; a limit of 3 cannot finish.
  auto r = real_roots::isolate_real_roots(ints({-2, 0, 0, 0, 0, 3, -1, 0, 1}), 3);
  // Running out of items must give an error, not the partial list found so far.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), RealRootError::Kind::IsolationIncomplete);
  EXPECT_NE(r.error().message().find("E-ROOT-003"), std::string::npos);
}

TEST(RealRoots, IntervalBallAndDoubles) {
  RootInterval third{q(-1, 3), q(-1, 3)};
  EXPECT_EQ(third.lo_exact(), (std::pair<std::string, std::string>{"-1", "3"}));
  // The double 1.0 / 3.0 lies just below 1/3, so a lower end rounded upwards would fail this
  // check.
  EXPECT_LE(std::fabs(RootInterval{q(1, 3), q(1, 3)}.lo_f64()), 1.0 / 3.0);
  ArbBall half = real_roots::interval_ball(q(1, 2), q(1, 2), 53);
  // 1/2 is exact in binary, so a point interval there needs no radius, while 1/3 below must carry
  // its rounding error.
  EXPECT_TRUE(half.rad().is_zero());
  ArbBall b = real_roots::interval_ball(q(1, 3), q(1, 3), 53);
  EXPECT_GT(b.rad().to_double(), 0.0);
  EXPECT_LE(std::fabs(b.mid().to_double() - 1.0 / 3.0), b.rad().to_double());
  // x^2 - 2 on [1, 2] at precision 10 is raised to 53.
  UniPoly p = UniPoly::from_coefficients(std::vector<std::int64_t>{-2, 0, 1}, ExprId{});
  ArbBall s = real_roots::refine_root(p, RootInterval{q(1), q(2)}, 10);
  EXPECT_EQ(s.prec(), 53u);
  EXPECT_LT(s.rad().to_double(), std::ldexp(1.0, -51));
  // The extra 1e-16 covers the rounding of std::sqrt(2.0) itself, which is not the exact root.
  EXPECT_LE(std::fabs(s.mid().to_double() - std::sqrt(2.0)), s.rad().to_double() + 1e-16);
}

TEST(Gauss, EvaluationAndMultiplicity) {
  EXPECT_EQ(gauss::eval_at(P({1, 0, 1}), g(0, 1)), g(0, 0));
  EXPECT_EQ(gauss::eval_at(P({1, 0, 1}), g(1, 0)), g(2, 0));
  EXPECT_EQ(gauss::root_multiplicity(P({1, 0, 1}), g(0, 1)), 1u);
  // The polynomial is (x^2 + 1)^2, so i is a double root.
  EXPECT_EQ(gauss::root_multiplicity(P({1, 0, 2, 0, 1}), g(0, 1)), 2u);
  EXPECT_EQ(gauss::root_multiplicity(P({5}), g(3, 1)), 0u);
  // The zero polynomial vanishes everywhere and has no finite multiplicity; the convention pinned
  // here is 1.
  EXPECT_EQ(gauss::root_multiplicity(QPoly{}, g(3, 1)), 1u);
  // A normalized polynomial keeps at least one coefficient, so zero is {0} and not an empty list.
  EXPECT_EQ(gauss::normalize({}), GaussPoly{g(0, 0)});
  EXPECT_EQ(gauss::normalize({g(1, 0), g(0, 0), g(0, 0)}), GaussPoly{g(1, 0)});
  EXPECT_FALSE(gauss::div(g(1, 0), g(0, 0)));
  EXPECT_EQ(*gauss::div(g(1, 0), g(0, 1)), g(0, -1));
}

TEST(Gauss, ResiduesAtPoles) {
  const GaussPoly one = gauss::from_qpoly(P({1}));
  const GaussPoly x2p1 = gauss::from_qpoly(P({1, 0, 1}));
  const GaussPoly x2p1sq = gauss::from_qpoly(P({1, 0, 2, 0, 1}));
  // 1/(x^2 + 1) = 1/((x - i)(x + i)), so the residue at i is 1/(2i) = -i/2.
  EXPECT_EQ(*gauss::residue_at_pole(one, x2p1, g(0, 1), 1), g(0, -1, 2));
  EXPECT_EQ(*gauss::residue_at_pole(one, x2p1, g(0, -1), 1), g(0, 1, 2));
  // For the double pole, differentiate (x + i)^-2 once: -2/(2i)^3 = 1/(4i) = -i/4.
  EXPECT_EQ(*gauss::residue_at_pole(one, x2p1sq, g(0, 1), 2), g(0, -1, 4));
  // The order passed must equal the pole's true order: for this double pole both 1 and 3 are
  // refused.
  EXPECT_FALSE(gauss::residue_at_pole(one, x2p1sq, g(0, 1), 1));
  EXPECT_FALSE(gauss::residue_at_pole(one, x2p1sq, g(0, 1), 3));
  EXPECT_EQ(*gauss::residue_at_pole(gauss::from_qpoly(P({0, 1})), gauss::from_qpoly(P({-1, 1})), g(1, 0), 1),
            g(1, 0));
  // x^3 / ((x - (1 + 2i))^4 · (x + 3)) is O(x^-2) at infinity, so its two
  // finite residues (orders 4 and 1) sum to zero.
  const GaussRat z = g(1, 2);
  GaussPoly den{g(3, 0), g(1, 0)};
  // Each pass multiplies den by x - z. The lambda reads the old den while filling a separate
  // buffer, and the assignment happens only once it has returned.
  for (int k = 0; k < 4; ++k) den = [&] {
    GaussPoly out(den.size() + 1);
    for (std::size_t i = 0; i < den.size(); ++i) {
      // Coefficient i feeds two places: times x it moves up to i + 1, and times -z = -1 - 2i it
      // stays at i.
      out[i + 1] = gauss::add(out[i + 1], den[i]);
      out[i] = gauss::add(out[i], gauss::mul(den[i], g(-1, -2)));
    }
    return gauss::normalize(out);
  }();
  const GaussPoly num = gauss::from_qpoly(P({0, 0, 0, 1}));
  const GaussRat at_z = *gauss::residue_at_pole(num, den, z, 4);
  const GaussRat at_m3 = *gauss::residue_at_pole(num, den, g(-3, 0), 1);
  EXPECT_EQ(gauss::add(at_z, at_m3), g(0, 0));  // the function is O(x^-2) at infinity
}

}  // namespace
