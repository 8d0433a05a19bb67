// Functions of an affine argument c0 + a·t + ε, composed in closed form:
// at points t and remainders ε across the box the model's polynomial plus
// remainder must hold Arb's value of the function at 256 bits, for narrow
// and wide arguments, orders 1 to 24 and two working precisions.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/ball/float_ops.hpp"
#include "core/validated/taylor/taylor.hpp"

namespace vantorel::affine_compose_test {
namespace {

using Rule = std::function<Validated<TaylorModel>(const TaylorModel&)>;
using Oracle = std::function<std::optional<ArbBall>(const ArbBall&)>;

// A rule with its Arb oracle; `positive` asks for arguments away from 0.
struct F {
  const char* name;
  // The rule may refuse an argument and the oracle may have no value at a point. The test skips
  // both cases, and the count at its end makes sure that enough comparisons remain.
  Rule rule;
  Oracle f;
  bool positive;
};

TEST(TaylorRules, FunctionsOfAffineArgumentsHoldArbValues) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> U(-1, 1);
  // Rules that take a parameter are wrapped in lambdas. The flag true selects sin in rule_trig and
  // sinh in rule_hyperbolic.
  const F fs[] = {
      {"exp", taylor::rule_exp, [](const ArbBall& x) { return ArbBall::exp(x); }, false},
      {"log", taylor::rule_log, [](const ArbBall& x) { return ArbBall::log(x); }, true},
      {"sqrt", taylor::rule_sqrt, [](const ArbBall& x) { return ArbBall::sqrt(x); }, true},
      {"sin", [](const TaylorModel& t) { return taylor::rule_trig(t, true); },
       [](const ArbBall& x) { return ArbBall::sin(x); }, false},
      {"cos", [](const TaylorModel& t) { return taylor::rule_trig(t, false); },
       [](const ArbBall& x) { return ArbBall::cos(x); }, false},
      {"atan", taylor::rule_atan, [](const ArbBall& x) { return ArbBall::atan(x); }, false},
      {"tanh", taylor::rule_tanh, [](const ArbBall& x) { return ArbBall::tanh(x); }, false},
      {"sinh", [](const TaylorModel& t) { return taylor::rule_hyperbolic(t, true); },
       [](const ArbBall& x) { return ArbBall::sinh(x); }, false},
      {"erf", taylor::rule_erf, [](const ArbBall& x) { return ArbBall::erf(x); }, false},
      {"recip", taylor::rule_recip, [](const ArbBall& x) { return ArbBall::div(ArbBall::exact_si(1, 256), x); }, true},
      {"pow7", [](const TaylorModel& t) { return taylor::rule_powi(t, 7); },
       [](const ArbBall& x) { return std::optional(ArbBall::powi(x, 7)); }, false},
      {"pow-3", [](const TaylorModel& t) { return taylor::rule_powi(t, -3); },
       [](const ArbBall& x) { return std::optional(ArbBall::powi(x, -3)); }, true},
      {"pow1/3",
       [](const TaylorModel& t) {
         // 1/3 is not a binary number, so the exponent is a 256-bit ball around it. The oracle
         // builds the same ball, and both sides raise to the same power.
         return taylor::rule_pow(t, *ArbBall::div(ArbBall::exact_si(1, 256), ArbBall::exact_si(3, 256)));
       },
       [](const ArbBall& x) {
         return std::optional(ArbBall::pow(x, *ArbBall::div(ArbBall::exact_si(1, 256), ArbBall::exact_si(3, 256))));
       },
       true},
      {"gamma", taylor::rule_gamma, [](const ArbBall& x) { return ArbBall::gamma(x); }, true},
      // Below the order and past it: the remainder's power of ξ falls, then rises.
      {"pow-5/2", [](const TaylorModel& t) { return taylor::rule_pow(t, ArbBall::from_rational(BigRat(BigInt(-5), BigInt(2)), 256)); },
       [](const ArbBall& x) { return std::optional(ArbBall::pow(x, ArbBall::from_rational(BigRat(BigInt(-5), BigInt(2)), 256))); },
       true},
      {"pow61/2", [](const TaylorModel& t) { return taylor::rule_pow(t, ArbBall::from_rational(BigRat(BigInt(61), BigInt(2)), 256)); },
       [](const ArbBall& x) { return std::optional(ArbBall::pow(x, ArbBall::from_rational(BigRat(BigInt(61), BigInt(2)), 256))); },
       true},
  };
  int checked = 0, bad = 0;
  for (int trial = 0; trial < 60; ++trial)
    for (const F& f : fs) {
      // A factor from 10⁻⁶ to 10¹ scales slope and remainder together, which covers arguments that
      // barely move and arguments that sweep over many units.
      const double scale = std::pow(10.0, std::uniform_int_distribution<int>(-6, 1)(rng));
      // Every third trial gives the remainder the full scale; in the others it is a thousand times
      // smaller, so the polynomial part dominates.
      double a = U(rng) * scale * 3, r = std::abs(U(rng)) * scale * (trial % 3 == 0 ? 1.0 : 1e-3);
      double c0 = U(rng) * 6;
      // Leaves the smallest possible argument, c0 − |a| − r, at 1e-3 or more. With a = −2 and r =
      // 0.5, c0 is at least 2.501 and the argument never falls below 0.001.
      if (f.positive) c0 = std::abs(a) + r + std::abs(U(rng)) * 4 + 1e-3;
      // Moves gamma's arguments half a unit further from its pole at 0.
      if (std::string(f.name) == "gamma") c0 += 0.5;
      // The order cycles with period 5, the precision with 2 and the wide remainder with 3. These
      // have no common factor, so 30 trials meet every combination once and 60 meet it twice.
      const std::size_t n = std::vector<std::size_t>{1, 2, 5, 12, 24}[trial % 5];
      const std::uint32_t p = trial % 2 ? 64 : 128;
      TaylorModel h = TaylorModel::zero(2, n, p);
      h.add_term({0, 0}, ArbBall::new_(c0, 0, p));
      // The model has two variables and t is the second one. The first never occurs, so the check
      // below needs just the exponent ex[1].
      h.add_term({0, 1}, ArbBall::new_(a, 0, p));
      // The remainder is a ball around 0 with radius r, so every e tried below, from −r to r, is a
      // value that the model allows.
      h.remainder = ArbBall::new_(0, r, p);
      auto m = f.rule(h);
      // A refusal counts as a valid answer here; what is tested is that a model, once returned,
      // holds the function.
      if (!m) continue;
      for (double t : {-1.0, -0.7, -0.31, 0.0, 0.5, 0.93, 1.0})
        for (double e : {-r, 0.0, r * 0.4, r}) {
          // Rebuilds the argument c0 + a·t + e at 256 bits from the same doubles that went into
          // the model.
          ArbBall g = ArbBall::add(ArbBall::add(ArbBall::from_f64(c0, 256),
                                                ArbBall::mul(ArbBall::from_f64(a, 256), ArbBall::from_f64(t, 256))),
                                   ArbBall::from_f64(e, 256));
          auto want = f.f(g);
          if (!want) continue;
          // Starts from the remainder and adds each coefficient times its power of t. The sum is
          // done in balls, so its own rounding widens the result and cannot cause a false failure.
          ArbBall got = m->remainder;
          for (const auto& [ex, c] : m->coeffs)
            got = ArbBall::add(got, ArbBall::mul(c, ArbBall::powi(ArbBall::from_f64(t, 256), ex[1])));
          ++checked;
          // Fails when the two balls are disjoint. Both may hold more than the exact value, so
          // overlap is the strongest thing that can be asked for.
          if (mpfr_cmp(want->lower().get(), got.upper().get()) > 0 ||
              mpfr_cmp(want->upper().get(), got.lower().get()) < 0) {
            // Prints at most nine mismatches. One is enough to fail the test, and a broken rule
            // could otherwise print thousands.
            if (++bad < 10)
              ADD_FAILURE() << f.name << " c0=" << c0 << " a=" << a << " r=" << r << " n=" << n << " p=" << p
                            << " t=" << t << " e=" << e << " want=" << want->mid_f64() << " got=[" << got.lower_f64()
                            << "," << got.upper_f64() << "]";
          }
        }
    }
  // 60 trials, 16 functions and 28 points each make 26880 possible comparisons. The floor catches
  // rules that pass because they refuse nearly everything.
  EXPECT_GT(checked, 10000);
}

// Arguments c0 + a·t^d + b·t + ε: one monomial of degree d > 1 composes in
// closed form (its terms past the order only bounded), and exp of a few
// monomials goes as a product of their exponentials. Both must hold Arb's
// value at points t and remainders ε across the box.
TEST(TaylorRules, FunctionsOfMonomialArgumentsHoldArbValues) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> U(-1, 1);
  // Declared before the table because the lambdas of pow1/3 hold it by reference.
  const ArbBall third = *ArbBall::div(ArbBall::exact_si(1, 256), ArbBall::exact_si(3, 256));
  const F fs[] = {
      {"exp", taylor::rule_exp, [](const ArbBall& x) { return ArbBall::exp(x); }, false},
      {"sin", [](const TaylorModel& t) { return taylor::rule_trig(t, true); },
       [](const ArbBall& x) { return ArbBall::sin(x); }, false},
      {"recip", taylor::rule_recip, [](const ArbBall& x) { return ArbBall::div(ArbBall::exact_si(1, 256), x); }, true},
      {"pow1/3", [&](const TaylorModel& t) { return taylor::rule_pow(t, third); },
       [&](const ArbBall& x) { return std::optional(ArbBall::pow(x, third)); }, true},
  };
  int checked = 0, bad = 0;
  for (int trial = 0; trial < 80; ++trial)
    for (const F& f : fs) {
      const double scale = std::pow(10.0, std::uniform_int_distribution<int>(-4, 1)(rng));
      // The degree runs through 2, 3 and 4, so both even and odd powers meet the negative values
      // of t.
      const std::uint32_t d = 2 + trial % 3;
      // Even trials have b = 0 and leave a single monomial a·t^d; odd trials add the linear term.
      const double a = U(rng) * scale * 3, b = trial % 2 ? U(rng) * scale * 2 : 0.0;
      const double r = std::abs(U(rng)) * scale * (trial % 4 == 0 ? 1.0 : 1e-3);
      double c0 = U(rng) * 6;
      // For |t| ≤ 1 the powers of t are also at most 1 in size, so |a| + |b| + r is the most the
      // argument can fall below c0.
      if (f.positive) c0 = std::abs(a) + std::abs(b) + r + std::abs(U(rng)) * 4 + 1e-3;
      const std::size_t n = std::vector<std::size_t>{1, 3, 5, 12, 24}[trial % 5];
      const std::uint32_t p = trial % 3 ? 64 : 128;
      TaylorModel h = TaylorModel::zero(2, n, p);
      h.add_term({0, 0}, ArbBall::new_(c0, 0, p));
      // A monomial above the order cannot be stored in the model. It is dropped here and again
      // when the argument is rebuilt, under the same condition; if just one of them dropped it,
      // the two sides would describe different functions.
      if (d <= n) h.add_term({0, d}, ArbBall::new_(a, 0, p));
      // A zero term is not added, so the model really consists of one monomial besides the
      // constant.
      if (b != 0) h.add_term({0, 1}, ArbBall::new_(b, 0, p));
      h.remainder = ArbBall::new_(0, r, p);
      auto m = f.rule(h);
      if (!m) continue;
      for (double t : {-1.0, -0.7, -0.31, 0.0, 0.5, 0.93, 1.0})
        for (double e : {-r, 0.0, r * 0.4, r}) {
          const ArbBall T = ArbBall::from_f64(t, 256);
          ArbBall g = ArbBall::add(ArbBall::from_f64(c0, 256), ArbBall::from_f64(e, 256));
          if (d <= n) g = ArbBall::add(g, ArbBall::mul(ArbBall::from_f64(a, 256), ArbBall::powi(T, d)));
          g = ArbBall::add(g, ArbBall::mul(ArbBall::from_f64(b, 256), T));
          auto want = f.f(g);
          if (!want) continue;
          ArbBall got = m->remainder;
          // A term of the composition such as (t^d)² carries the exponent 2d in t, so the powers
          // are taken from the keys and not from d.
          for (const auto& [ex, c] : m->coeffs) got = ArbBall::add(got, ArbBall::mul(c, ArbBall::powi(T, ex[1])));
          ++checked;
          if (mpfr_cmp(want->lower().get(), got.upper().get()) > 0 ||
              mpfr_cmp(want->upper().get(), got.lower().get()) < 0) {
            if (++bad < 10)
              ADD_FAILURE() << f.name << " c0=" << c0 << " a=" << a << " d=" << d << " b=" << b << " r=" << r
                            << " n=" << n << " p=" << p << " t=" << t << " e=" << e << " want=" << want->mid_f64()
                            << " got=[" << got.lower_f64() << "," << got.upper_f64() << "]";
          }
        }
    }
  // 80 trials, 4 functions and 28 points make 8960 possible comparisons, of which more than 5000
  // must really take place.
  EXPECT_GT(checked, 5000);
}

}  // namespace
}  // namespace vantorel::affine_compose_test
