// Every function rule on quadratic arguments c0 + b·t + a·t² + ε (Horner's
// composition, not the closed form of one monomial), wide and narrow, with
// c0 anywhere in the domain and close to either end of it: at points t and
// remainders ε the model's polynomial plus remainder must hold the ball
// value of the function at 256 bits.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/ball/float_ops.hpp"
#include "core/validated/taylor/taylor.hpp"

namespace vantorel::rule_points_test {
namespace {

using Rule = std::function<Validated<TaylorModel>(const TaylorModel&)>;
using Oracle = std::function<std::optional<ArbBall>(const ArbBall&)>;

// In place of a flag for positive arguments, each function has its own interval for c0. Where the
// function has a domain end, the interval reaches up to it or close to it.
struct F {
  const char* name;
  Rule rule;
  Oracle f;
  double lo, hi;  // where c0 is drawn
};

// Wraps a plain ball for functions that return one directly, so that they share the Oracle
// signature with those that may have no value.
std::optional<ArbBall> opt(ArbBall b) { return b; }

TEST(TaylorRules, RulesOfQuadraticArgumentsHoldBallValues) {
  std::mt19937_64 rng(93);
  std::uniform_real_distribution<double> U(-1, 1);
  using A = ArbBall;
  using TM = TaylorModel;
  // Some bounds are the domain ends themselves: 0 for log, ±1 for asin and 1 for acosh. lambert_w
  // starts at −0.37, just below its branch point −1/e ≈ −0.3679, and tan stops at ±1.5, short of
  // its poles at ±π/2. The intervals of recip and abs contain 0, where the pole and the kink lie.
  const F fs[] = {
      {"exp", taylor::rule_exp, [](const A& x) { return opt(A::exp(x)); }, -30, 30},
      {"log", taylor::rule_log, [](const A& x) { return A::log(x); }, 0, 20},
      {"sqrt", taylor::rule_sqrt, [](const A& x) { return A::sqrt(x); }, 0, 20},
      {"recip", taylor::rule_recip, [](const A& x) { return A::div(A::exact_si(1, 256), x); }, -5, 5},
      {"sin", [](const TM& t) { return taylor::rule_trig(t, true); }, [](const A& x) { return opt(A::sin(x)); }, -50, 50},
      {"cos", [](const TM& t) { return taylor::rule_trig(t, false); }, [](const A& x) { return opt(A::cos(x)); }, -50, 50},
      {"tan", taylor::rule_tan, [](const A& x) { return A::tan(x); }, -1.5, 1.5},
      {"asin", taylor::rule_asin, [](const A& x) { return A::asin(x); }, -1, 1},
      {"acos", taylor::rule_acos, [](const A& x) { return A::acos(x); }, -1, 1},
      {"atan", taylor::rule_atan, [](const A& x) { return opt(A::atan(x)); }, -20, 20},
      {"sinh", [](const TM& t) { return taylor::rule_hyperbolic(t, true); }, [](const A& x) { return opt(A::sinh(x)); }, -20, 20},
      {"cosh", [](const TM& t) { return taylor::rule_hyperbolic(t, false); }, [](const A& x) { return opt(A::cosh(x)); }, -20, 20},
      {"tanh", taylor::rule_tanh, [](const A& x) { return opt(A::tanh(x)); }, -20, 20},
      {"asinh", taylor::rule_asinh, [](const A& x) { return opt(A::asinh(x)); }, -20, 20},
      {"acosh", taylor::rule_acosh, [](const A& x) { return A::acosh(x); }, 1, 20},
      {"atanh", taylor::rule_atanh, [](const A& x) { return A::atanh(x); }, -1, 1},
      {"erf", taylor::rule_erf, [](const A& x) { return opt(A::erf(x)); }, -6, 6},
      {"erfc", taylor::rule_erfc, [](const A& x) { return opt(A::erfc(x)); }, -6, 12},
      {"gamma", taylor::rule_gamma, [](const A& x) { return A::gamma(x); }, 0, 30},
      {"digamma", taylor::rule_digamma, [](const A& x) { return A::digamma(x); }, 0, 30},
      {"trigamma", taylor::rule_trigamma, [](const A& x) { return A::trigamma(x); }, 0, 30},
      {"dilog", taylor::rule_dilog, [](const A& x) { return A::dilog(x); }, -30, 1},
      {"fresnels", [](const TM& t) { return taylor::rule_fresnel(t, true); }, [](const A& x) { return A::fresnel(x, true); }, -8, 8},
      {"fresnelc", [](const TM& t) { return taylor::rule_fresnel(t, false); }, [](const A& x) { return A::fresnel(x, false); }, -8, 8},
      {"j0", [](const TM& t) { return taylor::rule_bessel(t, 0); }, [](const A& x) { return opt(A::bessel_j(x, 0)); }, -40, 40},
      {"j1", [](const TM& t) { return taylor::rule_bessel(t, 1); }, [](const A& x) { return opt(A::bessel_j(x, 1)); }, -40, 40},
      {"lambert_w", taylor::rule_lambert_w, [](const A& x) { return A::lambert_w(x); }, -0.37, 30},
      {"Ei", taylor::rule_ei, [](const A& x) { return A::ei(x); }, -20, 20},
      {"li", taylor::rule_li, [](const A& x) { return A::li(x); }, 0, 20},
      {"Ci", taylor::rule_ci, [](const A& x) { return A::ci(x); }, 0, 20},
      {"Chi", taylor::rule_chi, [](const A& x) { return A::chi(x); }, 0, 20},
      {"Si", [](const TM& t) { return taylor::rule_expint(t, taylor::ExpintSeries::Si); }, [](const A& x) { return A::si(x); }, -20, 20},
      {"Shi", [](const TM& t) { return taylor::rule_expint(t, taylor::ExpintSeries::Shi); }, [](const A& x) { return A::shi(x); }, -20, 20},
      {"pow-7/3", [](const TM& t) { return taylor::rule_pow(t, *A::div(A::exact_si(-7, 256), A::exact_si(3, 256))); },
       [](const A& x) { return opt(A::pow(x, *A::div(A::exact_si(-7, 256), A::exact_si(3, 256)))); }, 0, 10},
      {"abs", taylor::rule_abs, [](const A& x) { return opt(A::abs(x)); }, -5, 5},
  };
  int checked = 0, bad = 0;
  // The placement of c0 has period 4 and the order period 7, so 28 trials meet every pair once and
  // 56 meet it twice.
  for (int trial = 0; trial < 56; ++trial)
    for (const F& f : fs) {
      // The scale goes down to 10⁻⁸, so that near a domain end the argument can come very close to
      // the singular point.
      const double scale = std::pow(10.0, std::uniform_int_distribution<int>(-8, 1)(rng));
      const double a = U(rng) * scale, b = U(rng) * scale;
      const double r = std::abs(U(rng)) * scale * (trial % 3 == 0 ? 1.0 : 1e-4);
      std::uniform_real_distribution<double> C(f.lo, f.hi);
      double c0 = C(rng);
      // Puts c0 just inside the lower end. With lo = 0 and |a| + |b| + r = 0.1 it lies between 0.1
      // and 0.4, so the smallest argument stays above 0. The added 1e-12 keeps it off the end
      // itself.
      if (trial % 4 == 1) c0 = f.lo + (std::abs(a) + std::abs(b) + r) * (1 + std::abs(U(rng)) * 3) + 1e-12;
      // The mirror image at the upper end. Even trials keep the free draw, where the argument may
      // cross a domain end and the rule may refuse it.
      if (trial % 4 == 3) c0 = f.hi - (std::abs(a) + std::abs(b) + r) * (1 + std::abs(U(rng)) * 3) - 1e-12;
      const std::size_t n = std::vector<std::size_t>{1, 2, 3, 5, 8, 12, 24}[trial % 7];
      const std::uint32_t p = trial % 2 ? 64 : 128;
      // One variable this time, so the exponents are read from ex[0].
      TaylorModel h = TaylorModel::zero(1, n, p);
      h.add_term({0}, ArbBall::new_(c0, 0, p));
      h.add_term({1}, ArbBall::new_(b, 0, p));
      // At order 1 there is no room for the t² term. The rebuilt argument leaves it out under the
      // same condition, so both sides stay the same function.
      if (n >= 2) h.add_term({2}, ArbBall::new_(a, 0, p));
      h.remainder = ArbBall::new_(0, r, p);
      auto m = f.rule(h);
      // Arguments that leave the domain may be refused; these trials just add no comparisons.
      if (!m) continue;
      for (double t : {-1.0, -0.83, -0.31, 0.0, 0.27, 0.5, 0.93, 1.0})
        for (double e : {-r, 0.0, r * 0.4, r}) {
          const ArbBall T = ArbBall::from_f64(t, 256);
          ArbBall g = ArbBall::add(ArbBall::from_f64(c0, 256), ArbBall::from_f64(e, 256));
          g = ArbBall::add(g, ArbBall::mul(ArbBall::from_f64(b, 256), T));
          if (n >= 2) g = ArbBall::add(g, ArbBall::mul(ArbBall::from_f64(a, 256), ArbBall::powi(T, 2)));
          auto want = f.f(g);
          // A ball covering the whole line overlaps any result. Counting it would raise the total
          // without testing anything.
          if (!want || want->is_whole_line()) continue;
          ArbBall got = m->remainder;
          for (const auto& [ex, c] : m->coeffs) got = ArbBall::add(got, ArbBall::mul(c, ArbBall::powi(T, ex[0])));
          ++checked;
          // A mismatch means that the model's ball and the oracle's ball have no point in common.
          if (mpfr_cmp(want->lower().get(), got.upper().get()) > 0 ||
              mpfr_cmp(want->upper().get(), got.lower().get()) < 0) {
            // Up to 39 mismatches are printed here, since with this many functions several rules
            // may fail at once.
            if (++bad < 40)
              ADD_FAILURE() << f.name << " c0=" << c0 << " b=" << b << " a=" << a << " r=" << r << " n=" << n
                            << " p=" << p << " t=" << t << " e=" << e << " want=" << want->mid_f64() << " got=["
                            << got.lower_f64() << "," << got.upper_f64() << "]";
          }
        }
    }
  // 56 trials, 35 functions and 32 points give 62720 possible comparisons. Asking for more than
  // 40000 leaves room for refusals near the domain ends, but not for rules that refuse most
  // arguments.
  EXPECT_GT(checked, 40000);
}

}  // namespace
}  // namespace vantorel::rule_points_test
