// The Risch differential equation over Q(x)(α): verdicts and caps of the
// complete method, the quick trials, the irreducibility tests, and a family
// of random equations built from a known solution (y′ + f·y for random y):
// the complete method alone must never call such an equation unsolvable.
// Also the numeric spot checks of assembled antiderivatives and the
// square-root decomposition of a coefficient.
#include <gtest/gtest.h>

#include <random>

#include "core/integrate/risch/alg_rde.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "test_qpoly_literals.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel {
namespace {

using testing::P;
using testing::q;
using testing::rf;


const QPoly kX = P({0, 1});

bool solves(const AlgField& L, const RatFnPoly& f, const RatFnPoly& g, const RatFnPoly& y) {
  return RatFnPoly::eq(L.add(L.derivative(y), L.mul(f, y)), g);
}

TEST(AlgRde, VerdictsAndCaps) {
  const AlgField sqrt_x = AlgField::make(2, kX);  // α² = x
  const RatFnPoly alpha_prime = sqrt_x.derivative(AlgField::generator());
  // Beyond degree 8 the complete method has no bound; a set flag refuses
  // even a solvable equation (y = α here) — the quick trials find that one.
  EXPECT_EQ(alg_rde::solve_general(AlgField::make(9, kX), {}, sqrt_x.from_i64(1), 9, false).error(),
            RischRdeError::NoCompleteBound);
  EXPECT_EQ(alg_rde::solve_general(sqrt_x, {}, alpha_prime, 2, true).error(), RischRdeError::MinpolyNotIrreducible);
  const auto quick = alg_rde::solve_component(sqrt_x, {}, alpha_prime, true);
  ASSERT_TRUE(quick && *quick);
  EXPECT_EQ(**quick, AlgField::generator());
  // g = 0: y = 0 at once.
  EXPECT_EQ(alg_rde::solve_component(sqrt_x, alpha_prime, {}, false).value(), std::optional<RatFnPoly>(RatFnPoly{}));

  // y^8 = x, f = 0, g = x^62: the bounds give N = 63, (N + 1)·8 = 512
  // unknowns, still allowed (the quick trials stop at degree 48); g = x^63
  // needs N = 64, 520 unknowns: AnsatzCap.
  const AlgField eighth = AlgField::make(8, kX);
  auto monomial = [](int k) {
    QPoly m(std::vector<BigRat>(std::size_t(k) + 1));
    m.back() = q(1, 1);
    return RatFnPoly{rf(m)};
  };
  const auto at512 = alg_rde::solve_general(eighth, {}, monomial(62), 8, false);
  ASSERT_TRUE(at512 && *at512);
  EXPECT_TRUE(solves(eighth, {}, monomial(62), **at512));
  EXPECT_EQ(alg_rde::solve_general(eighth, {}, monomial(63), 8, false).error(), RischRdeError::AnsatzCap);
}

TEST(AlgRde, ResidueBoundOfTheCoupledDenominator) {
  // y′ + (r/x)·y: a pole of order m at 0 needs the residue r = m.
  auto denominator = [](long r, const QPoly& g_den) {
    return alg_rde::coupled_denominator({{rf(P({r}), kX)}}, {rf(P({1}), g_den)}, 1);
  };
  EXPECT_EQ(denominator(256, QPoly::one()).value(), QPoly::pow(kX, 256));
  EXPECT_EQ(denominator(257, QPoly::one()).error(), RischRdeError::ResidueSearchCap);
  EXPECT_EQ(denominator(-3, QPoly::one()).value(), QPoly::one());
  // No pole in A: a pole of order r in g gives order r − 1.
  EXPECT_EQ(alg_rde::coupled_denominator({{rf(P({1}))}}, {rf(P({1}), QPoly::pow(P({1, 1}), 3))}, 1).value(),
            QPoly::pow(P({1, 1}), 2));
  // Residues 1 and 2 at the same pole multiply: x^(1+2).
  const std::vector<std::vector<RatFn>> A = {{rf(P({1}), kX), rf({})}, {rf({}), rf(P({2}), kX)}};
  EXPECT_EQ(alg_rde::coupled_denominator(A, {rf({}), rf({})}, 2).value(), QPoly::pow(kX, 3));
  // A double pole has no complete bound here.
  EXPECT_EQ(alg_rde::coupled_denominator({{rf(P({1}), QPoly::pow(kX, 2))}}, {rf({})}, 1).error(),
            RischRdeError::NoCompleteBound);
  EXPECT_EQ(alg_rde::determinant({{q(1, 1), q(2, 1)}, {q(3, 1), q(4, 1)}}), q(-2, 1));
  EXPECT_EQ(alg_rde::determinant({}), q(1, 1));
}

TEST(AlgRde, SquaresAndIrreducibility) {
  struct Sq {
    QPoly p;
    bool square;
  };
  for (const Sq& c : std::vector<Sq>{{P({1, 4, 4}), true},
                                     {P({q(9, 4)}), true},
                                     {QPoly{}, true},
                                     {P({0, 0, 2}), false},
                                     {P({0, 0, -1}), false},
                                     {P({0, 0, 0, 1}), false},
                                     {P({1, 2, 3, 2, 1}), true},  // (x² + x + 1)²
                                     {P({1, 2, 3, 2, 2}), false}})
    EXPECT_EQ(alg_rde::is_square(c.p), c.square) << "case with degree " << QPoly::degree(c.p);
  struct Irr {
    std::int64_t m;
    QPoly p;
    bool unproved;
  };
  for (const Irr& c : std::vector<Irr>{{2, kX, false},
                                       {2, P({0, 0, 1}), true},
                                       {3, P({0, 0, 1}), false},
                                       {2, P({5}), true},
                                       {-4, P({0, 0, 1}), true}})
    EXPECT_EQ(alg_rde::irreducibility_unproved(c.m, c.p), c.unproved) << c.m << " " << "case with degree " << QPoly::degree(c.p);
  EXPECT_TRUE(alg_rde::compositum_irreducibility_unproved(kX, P({0, 4})));        // √x·√(4x) = 2x
  EXPECT_FALSE(alg_rde::compositum_irreducibility_unproved(kX, P({1, 1})));
  EXPECT_TRUE(alg_rde::nested_irreducibility_unproved(P({1, 1}), P({1, 2})));     // a² − b = x²
  EXPECT_FALSE(alg_rde::nested_irreducibility_unproved(kX, kX));
}

// Random equations with a known solution over α² = P, α³ = P and the
// compositum √x + √(x + 1): the entry finds a verified solution, and the
// complete method alone either finds one too or stays undecided — an
// inconsistent ansatz there would be a wrong bound.
TEST(AlgRde, RandomSolvableEquationsAreNeverRefuted) {
  std::mt19937 rng(52);
  std::uniform_int_distribution<long> c(-3, 3);
  auto small_ratfn = [&](bool allow_pole) {
    QPoly num = P({c(rng), c(rng)});
    QPoly den = allow_pole && c(rng) > 0 ? P({c(rng) == 0 ? 1 : c(rng), 1}) : QPoly::one();
    return rf(std::move(num), std::move(den));
  };
  const std::vector<AlgField> fields = {AlgField::make(2, kX), AlgField::make(2, P({1, 0, 1})),
                                        AlgField::make(3, kX), AlgField::make(3, P({1, 1})),
                                        AlgField::from_minpoly({P({1}), {}, P({-2, -4}), {}, P({1})})};
  int complete_solved = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const AlgField& L = fields[std::size_t(trial) % fields.size()];
    const std::size_t n = L.degree();
    RatFnPoly y, f;
    for (std::size_t j = 0; j < n; ++j) y.push_back(small_ratfn(true));
    // f = β′ for a random β, as in the exponential of an algebraic function,
    // or a polynomial of x as in the exponential case.
    if (trial % 2 == 0) {
      RatFnPoly beta;
      for (std::size_t j = 0; j < n; ++j) beta.push_back(rf(P({c(rng), c(rng)})));
      f = L.derivative(L.reduce(beta));
    } else {
      f = L.from_ratfn(rf(P({c(rng), c(rng) == 0 ? 1 : c(rng)})));
    }
    y = L.reduce(y);
    const RatFnPoly g = L.add(L.derivative(y), L.mul(f, y));
    const auto entry = alg_rde::solve_component(L, f, g, false);
    ASSERT_TRUE(entry && *entry) << "trial " << trial;
    EXPECT_TRUE(solves(L, f, g, **entry)) << "trial " << trial;
    const auto complete = alg_rde::solve_general(L, f, g, n, false);
    if (!complete) continue;
    ASSERT_TRUE(*complete) << "the complete method refuted a solvable equation, trial " << trial;
    EXPECT_TRUE(solves(L, f, g, **complete)) << "trial " << trial;
    ++complete_solved;
  }
  EXPECT_GT(complete_solved, 10);
}

class Probes : public ::testing::Test {
 protected:
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
};

TEST_F(Probes, ToleranceTable) {
  struct Case {
    const char* F;
    const char* f;
    bool lenient, strict;
  };
  const std::vector<Case> cases = {
      {"(* 10 x)", "10", true, true},
      {"(* 10 x)", "(+ 10 1/10000000)", true, true},   // within 1e-6·(1 + 10)
      {"(* 10 x)", "(+ 10 1/50000)", false, false},    // 2e-5 is not
      // Every registered function is evaluated; a function without a value is not.
      {"(* x (atan x))", "(+ (atan x) (* x (^ (+ 1 (^ x 2)) -1)))", true, true},
      {"(* x (nosuchfn x))", "(nosuchfn x)", false, false},
      // The integrand is NaN at the probes 0.55 and 1.3: both tests skip
      // them; the strict one still finds three agreeing probes (2.1, 3.4, 4.7).
      {"(* 10 x)", "(+ 10 (* 0 (^ (+ x -2) 1/2)))", true, true},
      // NaN up to 3.4: only 4.7 is left, too few for either test.
      {"(* 10 x)", "(+ 10 (* 0 (^ (+ x -4) 1/2)))", false, false},
      // √(log x)/x is NaN at 0.55: the strict test needs 1.3, 2.1 and 3.4.
      {"(* 2/3 (^ (log x) 3/2))", "(* (^ x -1) (^ (log x) 1/2))", true, true},
      // A finite disagreement at the first usable probe rejects at once,
      // whatever the later probes say.
      {"(* 2/3 (^ (log x) 3/2))", "(+ (* (^ x -1) (^ (log x) 1/2)) (* 1/1000 (^ (+ x -1) -1) (^ (+ x -1) 1/2)))",
       false, false},
      {"(* y x)", "y", false, false},
      // The derivative is NaN at every probe (log of a negative number).
      {"(* x (log (+ x -10)))", "(log (+ x -10))", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exp_algebraic::verify_probes_lenient(s(c.F), s(c.f), x, pool), c.lenient) << c.F << " / " << c.f;
    EXPECT_EQ(exp_algebraic::verify_probes_strict(s(c.F), s(c.f), x, pool), c.strict) << c.F << " / " << c.f;
  }
  EXPECT_TRUE(std::isnan(*exp_algebraic::eval_f64_at(s("(log (+ x -10))"), x, pool, 1.0)));
  EXPECT_FALSE(exp_algebraic::eval_f64_at(s("(+ x y)"), x, pool, 1.0));
  EXPECT_EQ(*exp_algebraic::eval_f64_at(s("(+ (cbrt x) (sqrt x) 1/3)"), x, pool, 64.0), 4.0 + 8.0 + 1.0 / 3.0);
}

TEST_F(Probes, SquareRootDecomposition) {
  const QPoly Px = kX;
  const ExprId node = s("(sqrt x)");
  auto parts = [&](const char* e, const QPoly& radicand, ExprId gen) -> std::optional<std::pair<RatFn, RatFn>> {
    auto d = exp_case::sqrt_decompose(s(e), gen, radicand, x, pool);
    if (!d) return std::nullopt;
    return std::pair{rf(d->a_num, d->a_den), rf(d->b_num, d->b_den)};
  };
  // 1/(1 + √x) = (1 − √x)/(1 − x), through the conjugate.
  EXPECT_EQ(parts("(^ (+ 1 (sqrt x)) -1)", Px, node),
            (std::pair{rf(P({1}), P({1, -1})), rf(P({-1}), P({1, -1}))}));
  // √x and x^(1/2) are one generator.
  EXPECT_EQ(parts("(* (sqrt x) (^ x 1/2))", Px, node), (std::pair{rf(kX), rf({})}));
  EXPECT_EQ(parts("(* x (^ x -3/2))", Px, node), (std::pair{rf({}), rf(P({1}), kX)}));
  // x + √(x²) has norm x² − x² = 0: no inverse.
  EXPECT_FALSE(parts("(^ (+ x (sqrt (^ x 2))) -1)", P({0, 0, 1}), s("(sqrt (^ x 2))")));
  EXPECT_FALSE(parts("(* (sqrt x) (sin x))", Px, node));
  EXPECT_FALSE(parts("(^ (sqrt x) 100000)", Px, node));  // past the exponent cap
}

TEST_F(Probes, SquareRadicandIsNoNewGenerator) {
  // (1 − √(x²)/x)·e^(x²) is 0 for x > 0: splitting it over 1, √(x²) would
  // "prove" the first part non-elementary.
  std::vector<RewriteStep> steps;
  const QPoly eta_prime = P({0, 2});
  const ExprId c = s("(+ 1 (* -1 (^ x -1) (sqrt (^ x 2))))");
  const exp_case::RadicalCoeffInput in{c, 1, eta_prime, s("(exp (^ x 2))"), pool.integer(1), c, x};
  EXPECT_FALSE(exp_case::sqrt_coeff(in, pool, steps));
  // Not squarefree but no square: still a quadratic extension.
  const ExprId c2 = s("(sqrt (^ x 3))");
  const exp_case::RadicalCoeffInput in2{c2, 1, eta_prime, s("(exp (^ x 2))"), pool.integer(1), c2, x};
  EXPECT_TRUE(exp_case::sqrt_coeff(in2, pool, steps));
  // The index cap: a 17th root is not attempted.
  const ExprId c3 = s("(^ x 1/17)");
  const exp_case::RadicalCoeffInput in3{c3, 1, eta_prime, s("(exp (^ x 2))"), pool.integer(1), c3, x};
  EXPECT_FALSE(exp_case::radical_coeff(in3, pool, steps));
  EXPECT_FALSE(exp_algebraic::integrate(s("(exp (^ x 1/17))"), x, pool));
  EXPECT_TRUE(exp_algebraic::integrate(s("(* (exp (^ x 1/16)) (^ x -15/16))"), x, pool));
}

}  // namespace
}  // namespace vantorel
