// The elliptic output's numeric ground: Durand–Kerner roots against
// polynomials built from known roots, the split into real roots and
// conjugate pairs, and the constant recogniser, whose answers are compared
// with the value they stand for at 256 bits (MPFR) over random families.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <numbers>
#include <random>

#include "core/integrate/algebraic/elliptic_output.hpp"
#include "core/common/function.hpp"
#include "core/diff/diff.hpp"

namespace vantorel {
namespace {

using namespace elliptic_output;

// Σ c_i x^i from its roots, lowest degree first.
std::vector<double> from_roots(const std::vector<Complex>& roots, double lead) {
  std::vector<Complex> c{lead};
  for (const Complex& r : roots) {
    std::vector<Complex> next(c.size() + 1);
    for (std::size_t i = 0; i < c.size(); ++i) next[i + 1] += c[i], next[i] -= r * c[i];
    c = std::move(next);
  }
  std::vector<double> out;
  for (const Complex& v : c) out.push_back(v.real());
  return out;
}

TEST(ComplexRoots, Edges) {
  EXPECT_FALSE(complex_roots(std::vector<double>{}));
  EXPECT_TRUE(complex_roots(std::vector<double>{3.0})->empty());

  auto i_roots = *complex_roots(std::vector<double>{1, 0, 1});
  const RootSplit s = split_roots(i_roots);
  EXPECT_TRUE(s.reals.empty());
  ASSERT_EQ(s.pairs.size(), 1u);
  EXPECT_NEAR(s.pairs[0].first, 0, 1e-12);
  EXPECT_NEAR(s.pairs[0].second, 1, 1e-12);

  // x³ − x: three real roots, in the order of the approximations.
  auto cubic = *complex_roots(std::vector<double>{0, -1, 0, 1});
  const RootSplit c = split_roots(cubic);
  ASSERT_EQ(c.reals.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(c.reals[k], cubic[k].real());
  const std::vector<double> sorted = *real_roots_ascending(std::vector<double>{0, -1, 0, 1});
  ASSERT_EQ(sorted.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(sorted[k], k - 1, 1e-12);
}

TEST(SplitRoots, PairsAndLoners) {
  // Close conjugates still pair; a root without a conjugate is left out.
  const std::vector<Complex> close{{1, 1e-6}, {1, -1e-6}};
  const RootSplit a = split_roots(close);
  EXPECT_TRUE(a.reals.empty());
  ASSERT_EQ(a.pairs.size(), 1u);
  EXPECT_EQ(a.pairs[0], (std::pair{1.0, 1e-6}));
  const std::vector<Complex> lonely{{2, 1}, {5, 0}, {0, -3}};
  const RootSplit b = split_roots(lonely);
  EXPECT_EQ(b.reals, std::vector<double>{5});
  EXPECT_TRUE(b.pairs.empty());
  // A zero leading coefficient gives approximations that are not numbers;
  // they are dropped from the sorted real roots rather than ordered.
  auto broken = real_roots_ascending(std::vector<double>{1, 2, 0});
  ASSERT_TRUE(broken);
  for (double r : *broken) EXPECT_TRUE(std::isfinite(r));
}

TEST(ComplexRoots, RandomFamilies) {
  // Random cubics and quartics from known roots in every configuration.
  std::mt19937 rng(75);
  std::uniform_real_distribution<double> u(-3, 3), im(0.3, 2.5), lead(0.5, 4);
  for (int trial = 0; trial < 200; ++trial) {
    const int degree = 3 + trial % 2, pairs = (trial / 2) % (degree == 3 ? 2 : 3);
    std::vector<Complex> roots;
    for (int p = 0; p < pairs; ++p) {
      const double re = u(rng), b = im(rng);
      roots.emplace_back(re, b), roots.emplace_back(re, -b);
    }
    while (static_cast<int>(roots.size()) < degree) roots.emplace_back(u(rng), 0);
    // Keep the real roots apart so that each is well conditioned.
    bool apart = true;
    for (std::size_t i = 0; i < roots.size(); ++i)
      for (std::size_t j = i + 1; j < roots.size(); ++j) apart = apart && std::abs(roots[i] - roots[j]) > 0.2;
    if (!apart) continue;
    const double lc = (trial % 3 ? 1 : -1) * lead(rng);
    auto found = *complex_roots(from_roots(roots, lc));
    const RootSplit s = split_roots(found);
    EXPECT_EQ(static_cast<int>(s.pairs.size()), pairs);
    EXPECT_EQ(static_cast<int>(s.reals.size()), degree - 2 * pairs);
    for (const Complex& r : roots) {
      double nearest = INFINITY;
      for (const Complex& z : found) nearest = std::min(nearest, std::abs(z - r));
      EXPECT_LT(nearest, 1e-9) << "trial " << trial;
    }
  }
}

// ---- recognition -----------------------------------------------------------------------

// The value of a recognised constant at 256 bits: numbers, sums, products,
// sqrt and powers with a rational exponent.
class Mp {
 public:
  Mp() { mpfr_init2(v_, 256); }
  Mp(const Mp& o) { mpfr_init2(v_, 256), mpfr_set(v_, o.v_, MPFR_RNDN); }
  ~Mp() { mpfr_clear(v_); }
  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }

 private:
  mpfr_t v_;
};

Mp value(ExprId e, const ExprPool& pool) {
  Mp r;
  const ExprData& n = pool.node(e);
  if (const auto* i = n.get_if<node::Integer>()) {
    mpfr_set_z(r.get(), i->value.get(), MPFR_RNDN);
  } else if (const auto* q = n.get_if<node::Rational>()) {
    mpfr_set_q(r.get(), q->value.get(), MPFR_RNDN);
  } else if (n.is<node::Add>() || n.is<node::Mul>()) {
    const bool add = n.is<node::Add>();
    mpfr_set_si(r.get(), add ? 0 : 1, MPFR_RNDN);
    for (ExprId c : pool.arith_children(e)) {
      Mp v = value(c, pool);
      if (add) mpfr_add(r.get(), r.get(), v.get(), MPFR_RNDN);
      else mpfr_mul(r.get(), r.get(), v.get(), MPFR_RNDN);
    }
  } else if (const auto* p = n.get_if<node::Pow>()) {
    Mp b = value(p->base, pool), x = value(p->exp, pool);
    mpfr_pow(r.get(), b.get(), x.get(), MPFR_RNDN);
  } else if (const auto* f = n.get_if<node::Func>()) {
    EXPECT_EQ(f->name, fn::sqrt);
    Mp a = value(f->args[0], pool);
    mpfr_sqrt(r.get(), a.get(), MPFR_RNDN);
  } else {
    ADD_FAILURE() << "unexpected node in a recognised constant";
  }
  return r;
}

// (p/q)·t^e at 256 bits.
Mp exact(long p, long q, long t, double e) {
  Mp r, x;
  mpfr_set_si(r.get(), t, MPFR_RNDN);
  mpfr_set_d(x.get(), e, MPFR_RNDN);
  mpfr_pow(r.get(), r.get(), x.get(), MPFR_RNDN);
  mpfr_mul_si(r.get(), r.get(), p, MPFR_RNDN);
  mpfr_div_si(r.get(), r.get(), q, MPFR_RNDN);
  return r;
}

bool same(const Mp& a, const Mp& b) {
  Mp d;
  mpfr_sub(d.get(), a.get(), b.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  Mp scale;
  mpfr_abs(scale.get(), b.get(), MPFR_RNDN);
  mpfr_add_si(scale.get(), scale.get(), 1, MPFR_RNDN);
  mpfr_mul_2si(scale.get(), scale.get(), -200, MPFR_RNDN);
  return mpfr_lessequal_p(d.get(), scale.get());
}

TEST(RecognizeConstant, Table) {
  ExprPool pool;
  auto sqrt_of = [&](int t) { return pool.func(fn::sqrt, {pool.integer(t)}); };
  const ExprId s2 = sqrt_of(2), s3 = sqrt_of(3);
  const struct {
    double b;
    ExprId expected;
  } rows[] = {
      {3.0, pool.integer(3)},
      {-7.0, pool.integer(-7)},
      {0.75, pool.rational(3, 4)},
      {2147483648.0, pool.integer_i64(2147483648LL)},
      {1.4142135623730951, s2},
      {-0.7071067811865476, pool.mul({pool.rational(-1, 2), s2})},
      {-1.4142135623730951, pool.mul({pool.integer(-1), s2})},
      {1.189207115002721, pool.pow(pool.integer(2), pool.rational(1, 4))},
      {2.414213562373095, pool.add({pool.integer(1), s2})},
      {3.1462643699419726, pool.add({s2, s3})},
      {INFINITY, pool.integer(0)},
      {-INFINITY, pool.integer(0)},
      {NAN, pool.integer(0)},
  };
  for (const auto& row : rows) EXPECT_EQ(recognize_constant(pool, row.b), row.expected) << row.b;
  // π is not a small rational or radical: its exact binary fraction.
  const ExprId pi = recognize_constant(pool, std::numbers::pi);
  const auto* r = pool.node(pi).get_if<node::Rational>();
  ASSERT_NE(r, nullptr);
  BigRat binary;
  mpq_set_d(binary.get(), std::numbers::pi);
  EXPECT_EQ(r->value, binary);
}

TEST(RecognizeConstant, RandomFamiliesRoundTrip) {
  // The double of a small rational, q·√t or q·t^(±1/4) is recognised as
  // exactly that value.
  ExprPool pool;
  std::mt19937 rng(1175);
  std::uniform_int_distribution<long> num(-40, 40), den(1, 12), den_small(1, 6);
  const long squarefree[] = {2, 3, 5, 6, 7, 10, 11, 13, 14, 15, 17, 19, 21, 22, 23, 26, 29, 30, 31, 33, 34, 35, 37, 38, 39};
  const long fourth[] = {2, 3, 5, 6, 7, 10, 11, 12, 13, 17, 18, 20, 24, 27};
  std::uniform_int_distribution<std::size_t> pick_sf(0, std::size(squarefree) - 1), pick_4(0, std::size(fourth) - 1);
  for (int trial = 0; trial < 300; ++trial) {
    long p = num(rng);
    if (p == 0) p = 1;
    long q, t;
    double e;
    switch (trial % 4) {
      case 0: q = den(rng) * den(rng) * 7 % 4096 + 1, t = 1, e = 1; break;
      case 1: q = den(rng), t = squarefree[pick_sf(rng)], e = 0.5; break;
      case 2: q = den_small(rng), t = fourth[pick_4(rng)], e = 0.25; break;
      default: q = den_small(rng), t = fourth[pick_4(rng)], e = -0.25; break;
    }
    const Mp want = exact(p, q, t, e);
    const double b = mpfr_get_d(want.get(), MPFR_RNDN);
    const ExprId got = recognize_constant(pool, b);
    EXPECT_TRUE(same(value(got, pool), want)) << p << "/" << q << "·" << t << "^" << e;
  }
}

TEST(RecognizeConstant, ContinuedFractionLimits) {
  EXPECT_EQ(continued_fraction(0.75, 4096), (std::pair<std::int64_t, std::int64_t>{3, 4}));
  EXPECT_FALSE(continued_fraction(1.0 / 4099, 4096));  // denominator above the bound
  EXPECT_FALSE(continued_fraction(1e16, 4096));        // partial quotient too large
  EXPECT_FALSE(continued_fraction(std::numbers::pi, 4096));
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

using namespace elliptic_output;

// ---- Legendre reduction ------------------------------------------------------------------

// d/dx [g·F(φ(x) | m)] − 1/√P(x) at x, through the system's derivative and
// double evaluator.
double residual_at(const LegendreReduction& L, std::span<const double> c, ExprId x, ExprPool& pool, double t) {
  const ExprId G = pool.mul({pool.float_(L.scale, 53),
                             pool.func(fn::EllipticF, {L.amplitude, pool.float_(L.parameter, 53)})});
  auto d = diff::diff(G, x, pool);
  EXPECT_TRUE(d);
  auto [ok, v] = gate::eval_f64(d->value, x, pool, t);
  EXPECT_TRUE(ok);
  return v - 1 / std::sqrt(horner(c, t));
}

TEST(LegendreReduction, Configurations) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  const struct {
    std::vector<double> c;
    double scale, parameter, lo, hi;
    std::vector<double> pole;
  } rows[] = {
      {{0, -1, 0, 1}, -std::sqrt(2.0), 0.5, 1, INFINITY, {-1}},                // x³ − x
      {{0, 1, 0, 1}, 1, 0.5, 0, INFINITY, {-1}},                               // x³ + x
      {{24, -50, 35, -10, 1}, 1, 0.75, 2, 3, {1}},                             // (x − 1)(x − 2)(x − 3)(x − 4)
      {{-1, 0, 0, 0, 1}, 1 / std::sqrt(2.0), 0.5, -1, 1, {}},                   // x⁴ − 1: A = B, no pole
      {{4, 0, 3, 0, -1}, 1 / std::sqrt(5.0), 0.8, -2, 2, {}},                   // 4 + 3x² − x⁴
  };
  for (const auto& row : rows) {
    const int n = static_cast<int>(row.c.size()) - 1;
    auto L = legendre_reduction(row.c, n, x, pool, row.c.back());
    ASSERT_TRUE(L);
    EXPECT_NEAR(L->scale, row.scale, 1e-12);
    EXPECT_NEAR(L->parameter, row.parameter, 1e-12);
    EXPECT_NEAR(L->domain.lo, row.lo, 1e-12);
    if (std::isfinite(row.hi)) EXPECT_NEAR(L->domain.hi, row.hi, 1e-12); else EXPECT_EQ(L->domain.hi, row.hi);
    EXPECT_TRUE(L->exact);
    const std::vector<double> pole = amplitude_pole(row.c, n);
    ASSERT_EQ(pole.size(), row.pole.size());
    for (std::size_t i = 0; i < pole.size(); ++i) EXPECT_NEAR(pole[i], row.pole[i], 1e-12);
    // Where P > 0 inside the window, the reduction differentiates back.
    const double hi = std::isfinite(row.hi) ? row.hi : row.lo + 10;
    for (double f : {0.13, 0.5, 0.81}) {
      const double t = row.lo + (hi - row.lo) * f;
      if (horner(row.c, t) > 0) EXPECT_NEAR(residual_at(*L, row.c, x, pool, t), 0, 1e-9) << t;
    }
  }
  // x³ − x is written as −√2·F(asin(√(2/(x + 1))) | 1/2).
  auto L = legendre_reduction(std::vector<double>{0, -1, 0, 1}, 3, x, pool, 1);
  const ExprId two = pool.integer(2);
  EXPECT_EQ(L->amplitude, pool.func(fn::asin, {pool.func(fn::sqrt, {pool.mul({two, pool.pow(pool.add({x, pool.integer(1)}),
                                                                                          pool.integer(-1))})})}));
}

TEST(LegendreReduction, RandomQuarticsWithoutRealRoots) {
  // (x − p₁)² + q₁² times (x − p₂)² + q₂²: the arctangent form
  // differentiates back on the whole line, away from its pole, whichever
  // pair the root finder lists first.
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> p(-3, 3), q(1, 3);
  int reduced = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const double p1 = p(rng), q1 = q(rng), p2 = p(rng), q2 = q(rng), lead = trial % 2 ? 1 : 3;
    const std::vector<double> a{p1 * p1 + q1 * q1, -2 * p1, 1}, b{p2 * p2 + q2 * q2, -2 * p2, 1};
    std::vector<double> c(5, 0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) c[i + j] += lead * a[i] * b[j];
    auto L = legendre_reduction(c, 4, x, pool, lead);
    if (!L) continue;
    ++reduced;
    EXPECT_EQ(L->domain.lo, -INFINITY);
    for (double t : {-2.3, -0.7, 0.4, 1.9}) {
      bool near_pole = false;
      for (double e : L->domain.excluded) near_pole = near_pole || std::fabs(t - e) < 0.05;
      if (!near_pole) EXPECT_NEAR(residual_at(*L, c, x, pool, t), 0, 1e-8) << trial << " at " << t;
    }
  }
  EXPECT_GE(reduced, 18);
}

TEST(LegendreReduction, Refusals) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  // A quadratic, a quintic, a zero leading coefficient.
  EXPECT_FALSE(legendre_reduction(std::vector<double>{1, 0, 1}, 2, x, pool, 1));
  EXPECT_FALSE(legendre_reduction(std::vector<double>{1, 0, 0, 0, 0, 1}, 5, x, pool, 1));
  EXPECT_FALSE(legendre_reduction(std::vector<double>{1, 2, 0, 0}, 3, x, pool, 0));
  // √(x³ − 2) has roots the recogniser does not know: the reduction says so.
  auto L = legendre_reduction(std::vector<double>{-2, 0, 0, 1}, 3, x, pool, 1);
  ASSERT_TRUE(L);
  EXPECT_FALSE(L->exact);
}

// ---- sample plans --------------------------------------------------------------------------

TEST(SamplePlan, CubicOnItsWindow) {
  const std::vector<double> c{0, -1, 0, 1};
  const gate::GateDomain plan = sample_plan(c, SampleDomain{{}, 1, INFINITY});
  std::vector<double> want{1.1, 1.4, 1.9, 2.6, 3.4, 4.7, 5.3};
  for (double d : {0.0613, 0.1373, 0.2917, 0.6131, 1.2437, 2.5391, 5.1173, 10.241, 20.487}) want.push_back(1 + d);
  EXPECT_EQ(plan.samples, want);
  ASSERT_EQ(plan.boxes.size(), 2u);
  EXPECT_NEAR(plan.boxes[0].first, 1.36, 1e-12);
  EXPECT_EQ(plan.boxes[0].second, 4);
  EXPECT_NEAR(plan.boxes[1].first, 1.68, 1e-12);
  EXPECT_NEAR(plan.boxes[1].second, 3.68, 1e-12);
  EXPECT_TRUE(plan.in_domain(2.0));
  EXPECT_FALSE(plan.in_domain(0.5));
}

TEST(SamplePlan, ExcludedPointsAndNarrowWindows) {
  const std::vector<double> c{1, 0, 1};  // positive everywhere
  SampleDomain d = add_excluded(SampleDomain{{}, -INFINITY, INFINITY}, std::vector<double>{0.3, NAN, 0.3, -1});
  EXPECT_EQ(d.excluded, (std::vector<double>{-1, 0.3}));
  EXPECT_FALSE(admissible(c, d, 0.3 + 5e-7));
  EXPECT_TRUE(admissible(c, d, 0.3 + 2e-6));
  EXPECT_EQ(algebraic::clamp_sample_window(INFINITY, 0, d),
            (std::vector<std::pair<double, double>>{{-INFINITY, -1}, {-1, 0.3}, {0.3, INFINITY}}));
  // A window narrower than 0.3 gets points but no box.
  const gate::GateDomain narrow = sample_plan(c, SampleDomain{{}, 0.5, 0.75});
  EXPECT_TRUE(narrow.boxes.empty());
  EXPECT_EQ(narrow.samples.size(), 13u);  // the probes 0.55 and 0.7, and eleven fractions
  // An empty window: nothing to check on.
  const gate::GateDomain empty = sample_plan(c, SampleDomain{{}, 2, 1});
  EXPECT_TRUE(empty.samples.empty() && empty.boxes.empty());
}

// ---- the higher-kind parts ----------------------------------------------------------------

TEST(HigherKind, PolesAndCharacteristicsOfTheCubic) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  const std::vector<double> c{0, -1, 0, 1};
  auto L = legendre_reduction(c, 3, x, pool, 1);
  const std::vector<double> roots = *real_roots_ascending(c);
  // B = 1/(x − 2): the pole stays, Π has characteristic 1/sin²φ(2) = 3/2,
  // and 2 joins the excluded points of (1, ∞).
  const std::vector<double> poles = b_poles(std::vector<double>{1}, std::vector<double>{-2, 1});
  ASSERT_EQ(poles.size(), 1u);
  EXPECT_NEAR(poles[0], 2, 1e-12);
  const auto pairs = pi_characteristics(poles, roots, L->amplitude, x, pool);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_NEAR(pairs[0].second, 1.5, 1e-12);
  EXPECT_EQ(add_excluded(L->domain, poles).excluded, poles);
  // A pole cancelled by the numerator, or at a root of P, gives nothing.
  EXPECT_TRUE(b_poles(std::vector<double>{-2, 1}, std::vector<double>{-2, 1}).empty());
  EXPECT_TRUE(pi_characteristics(std::vector<double>{1 + 1e-9}, roots, L->amplitude, x, pool).empty());
  // B = x is a polynomial: no poles, so no Π terms.
  EXPECT_TRUE(b_poles(std::vector<double>{0, 1}, std::vector<double>{1}).empty());
  // The fit points lie in the window, away from the excluded pole.
  for (double t : fit_points(c, std::vector<double>{-2, 1}, add_excluded(L->domain, poles))) {
    EXPECT_GT(t, 1);
    EXPECT_GT(std::fabs(t - 2), 1e-3);
  }
}

TEST(HigherKind, OutputsDifferentiateBack) {
  // B = x, 1/(x − 2) and 1/((x − 2)·P) over x³ − x: certified, and the derivative of
  // the answer is B·√P at points of the window.
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  const ExprId P = pool.add({pool.pow(x, pool.integer(3)), pool.mul({pool.integer(-1), x})});
  const ExprId sqrtP = pool.func(fn::sqrt, {P});
  const ExprId Bs[] = {x, pool.pow(pool.add({x, pool.integer(-2)}), pool.integer(-1)),
                       pool.pow(pool.mul({pool.add({x, pool.integer(-2)}), P}), pool.integer(-1))};
  for (ExprId B : Bs) {
    const Output out = higher_kind(pool.integer(0), B, P, x, pool, default_gate_config());
    ASSERT_TRUE(out.certified);
    auto d = diff::diff(out.value, x, pool);
    ASSERT_TRUE(d);
    for (double t : {2.5, 3.7, 6.1}) {
      auto [ok, got] = gate::eval_f64(d->value, x, pool, t);
      auto [ok2, want] = gate::eval_f64(pool.mul({B, sqrtP}), x, pool, t);
      ASSERT_TRUE(ok && ok2);
      EXPECT_NEAR(got, want, 1e-9 * (1 + std::fabs(want)));
    }
  }
  // First-kind refusals: A ≠ 0, B·P not constant.
  EXPECT_FALSE(first_kind(x, pool.pow(P, pool.integer(-1)), P, x, pool, default_gate_config()).certified);
  EXPECT_FALSE(first_kind(pool.integer(0), pool.add({pool.integer(1), pool.pow(x, pool.integer(-1))}), P, x, pool,
                          default_gate_config()).certified);
}

}  // namespace
}  // namespace vantorel
