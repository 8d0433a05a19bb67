// Binary64 balls: for random balls over many scales, the value of each
// operation at the ends and at interior points of its arguments, computed
// by MPFR at 256 bits from the exact doubles, lies in the result ball; and
// the domain refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <mpfr.h>

#include "core/ball/dball.hpp"

namespace vantorel {
namespace {

constexpr mpfr_prec_t kRef = 256;

// Whether the exact value v lies in [b.m − b.r, b.m + b.r] (computed exactly at 256 bits).
bool holds(const DBall& b, mpfr_srcptr v) {
  mpfr_t lo, hi;
  mpfr_inits2(kRef, lo, hi, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(lo, b.m, MPFR_RNDN);
  mpfr_sub_d(lo, lo, b.r, MPFR_RNDD);
  mpfr_set_d(hi, b.m, MPFR_RNDN);
  mpfr_add_d(hi, hi, b.r, MPFR_RNDU);
  const bool ok = mpfr_lessequal_p(lo, v) && mpfr_lessequal_p(v, hi);
  mpfr_clears(lo, hi, static_cast<mpfr_ptr>(nullptr));
  return ok;
}

// Points of a ball: the doubles at or next inside both ends, the midpoint
// and a few others, each checked to lie in the ball exactly.
std::vector<double> points(const DBall& b, std::mt19937_64& rng) {
  std::vector<double> out{b.m};
  for (double end : {b.lower(), b.upper()})
    for (double p = end, k = 0; k < 3; ++k, p = std::nextafter(p, b.m)) out.push_back(p);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < 3; ++i) out.push_back(b.m + u(rng) * b.r);
  mpfr_t t;
  mpfr_init2(t, kRef);
  std::erase_if(out, [&](double p) {
    mpfr_set_d(t, p, MPFR_RNDN);
    return !holds(b, t);
  });
  mpfr_clear(t);
  return out;
}

using Ref = std::function<void(mpfr_ptr, const std::vector<double>&)>;
using Op = std::function<std::optional<DBall>(const std::vector<DBall>&)>;

struct Case {
  std::string name;
  int arity;
  double lo, hi;  // the range of midpoints (before scaling)
  bool scaled;    // midpoints and radii scaled by 2^e, e ∈ [−40, 40]
  Op op;
  Ref ref;
};

void unary(mpfr_ptr out, double x, int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
  mpfr_t t;
  mpfr_init2(t, kRef);
  mpfr_set_d(t, x, MPFR_RNDN);
  f(out, t, MPFR_RNDN);
  mpfr_clear(t);
}

std::vector<Case> cases() {
  auto bin = [](auto f) {
    return [f](mpfr_ptr o, const std::vector<double>& x) {
      mpfr_t a, b;
      mpfr_inits2(kRef, a, b, static_cast<mpfr_ptr>(nullptr));
      mpfr_set_d(a, x[0], MPFR_RNDN);
      mpfr_set_d(b, x[1], MPFR_RNDN);
      f(o, a, b, MPFR_RNDN);
      mpfr_clears(a, b, static_cast<mpfr_ptr>(nullptr));
    };
  };
  auto un = [](int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
    return [f](mpfr_ptr o, const std::vector<double>& x) { unary(o, x[0], f); };
  };
  auto opt = [](auto f) { return [f](const std::vector<DBall>& x) -> std::optional<DBall> { return f(x); }; };
  return {
      {"add", 2, -4, 4, true, opt([](auto& x) { return x[0] + x[1]; }), bin(mpfr_add)},
      {"sub", 2, -4, 4, true, opt([](auto& x) { return x[0] - x[1]; }), bin(mpfr_sub)},
      {"mul", 2, -4, 4, true, opt([](auto& x) { return x[0] * x[1]; }), bin(mpfr_mul)},
      {"recip", 1, 0.5, 4, true, [](auto& x) { return DBall::recip(x[0]); }, un([](mpfr_ptr o, mpfr_srcptr a, mpfr_rnd_t r) { return mpfr_ui_div(o, 1, a, r); })},
      {"exp", 1, -30, 30, false, opt([](auto& x) { return DBall::exp(x[0]); }), un(mpfr_exp)},
      {"log", 1, 0.01, 50, true, [](auto& x) { return DBall::log(x[0]); }, un(mpfr_log)},
      {"sqrt", 1, 0.01, 50, true, [](auto& x) { return DBall::sqrt(x[0], false); }, un(mpfr_sqrt)},
      {"sin", 1, -50, 50, false, opt([](auto& x) { DBall s, c; DBall::sin_cos(x[0], s, c); return s; }), un(mpfr_sin)},
      {"cos", 1, -50, 50, false, opt([](auto& x) { DBall s, c; DBall::sin_cos(x[0], s, c); return c; }), un(mpfr_cos)},
      {"atan", 1, -20, 20, true, opt([](auto& x) { return DBall::atan(x[0]); }), un(mpfr_atan)},
      {"asin", 1, -1, 1, false, [](auto& x) { return DBall::asin(x[0]); }, un(mpfr_asin)},
      {"sinh", 1, -20, 20, false, opt([](auto& x) { return DBall::sinh(x[0]); }), un(mpfr_sinh)},
      {"cosh", 1, -20, 20, false, opt([](auto& x) { return DBall::cosh(x[0]); }), un(mpfr_cosh)},
      {"abs", 1, -3, 3, true, opt([](auto& x) { return DBall::abs(x[0]); }), un(mpfr_abs)},
      {"cbrt", 1, 0.01, 50, true, [](auto& x) { return DBall::rootn(x[0], 3, false); }, un(mpfr_cbrt)},
      {"cube", 1, -3, 3, true, opt([](auto& x) { return DBall::powi(x[0], 3); }),
       [](mpfr_ptr o, const std::vector<double>& x) { mpfr_set_d(o, x[0], MPFR_RNDN); mpfr_pow_ui(o, o, 3, MPFR_RNDN); }},
      {"square", 1, -3, 3, true, opt([](auto& x) { return DBall::powi(x[0], 2); }),
       [](mpfr_ptr o, const std::vector<double>& x) { mpfr_set_d(o, x[0], MPFR_RNDN); mpfr_sqr(o, o, MPFR_RNDN); }},
  };
}

TEST(DBall, OperationsContainTheExactValueAtPointsOfTheirArguments) {
  std::mt19937_64 rng(20261219);
  std::uniform_int_distribution<int> scale(-40, 40);
  std::uniform_int_distribution<int> radius_exp(-60, 1);
  mpfr_t v;
  mpfr_init2(v, kRef);
  for (const Case& c : cases()) {
    std::uniform_real_distribution<double> mid(c.lo, c.hi);
    for (int trial = 0; trial < 400; ++trial) {
      std::vector<DBall> args;
      for (int i = 0; i < c.arity; ++i) {
        const double s = c.scaled ? std::ldexp(1.0, scale(rng)) : 1.0;
        const double m = mid(rng) * s;
        // Radii from exact points to a good part of the midpoint.
        const double r = trial % 5 == 0 ? 0.0 : std::fabs(m) * std::ldexp(1.0, radius_exp(rng)) * 0.1;
        args.push_back({m, r});
      }
      const auto out = c.op(args);
      if (!out) continue;  // a refusal is never wrong
      std::vector<std::vector<double>> pts(c.arity);
      for (int i = 0; i < c.arity; ++i) pts[i] = points(args[i], rng);
      for (double p : pts[0])
        for (double q : c.arity == 2 ? pts[1] : std::vector<double>{0.0}) {
          c.ref(v, {p, q});
          ASSERT_TRUE(holds(*out, v)) << c.name << " at " << p << ", " << q << " of " << args[0].m << " ± "
                                      << args[0].r << " gives " << out->m << " ± " << out->r;
        }
    }
  }
  mpfr_clear(v);
}

TEST(DBall, DomainsAndBounds) {
  EXPECT_FALSE(DBall::recip({1.0, 1.0}));
  EXPECT_FALSE(DBall::log({1.0, 1.0}));
  EXPECT_FALSE(DBall::sqrt({1.0, 1.0}, false));
  // Reaching 0 is allowed only where asked, and gives [0, √2].
  const auto root = DBall::sqrt({1.0, 1.0}, true);
  ASSERT_TRUE(root);
  EXPECT_LE(root->lower(), 0.0);
  EXPECT_GE(root->upper(), std::sqrt(2.0));
  EXPECT_FALSE(DBall::rootn({1.0, 2.0}, 3, true));
  // Exact ends of an exact ball; NaN proves no sign.
  EXPECT_EQ((DBall{0.5, 0.5}).lower(), 0.0);
  EXPECT_EQ((DBall{0.5, 0.5}).upper(), 1.0);
  EXPECT_TRUE((DBall{std::nan(""), 0.0}).contains_zero());
  EXPECT_FALSE((DBall{1e308, 0.0} * DBall{1e308, 0.0}).finite());
  // An even power across 0 does not reach below 0, and a power of a ball
  // spans the powers of its ends (x·x over [0, 3] would reach −4.5, so
  // 1 + x² would hold 0), on either side of 0 and across it.
  EXPECT_GE(DBall::powi({0.0, 1.0}, 2).lower(), -1e-14);
  // A ball that is not finite never comes back as a finite one.
  for (const DBall& x : {DBall{0.5, INFINITY}, DBall{0.5, NAN}, DBall{NAN, 0.0}, DBall{INFINITY, 0.0}})
    for (std::uint64_t n : {1u, 2u, 3u}) EXPECT_FALSE(DBall::powi(x, n).finite()) << x.m << " " << x.r << " " << n;
  struct Power {
    DBall x;
    std::uint64_t n;
    double lo, hi;
  };
  for (const Power& p : {Power{{1.5, 1.5}, 2, 0.0, 9.0}, Power{{2.0, 1.0}, 3, 1.0, 27.0},
                         Power{{-2.0, 1.0}, 3, -27.0, -1.0}, Power{{-2.0, 1.0}, 4, 1.0, 81.0},
                         Power{{0.5, 1.5}, 3, -1.0, 8.0}, Power{{0.5, 1.5}, 4, 0.0, 16.0}}) {
    const DBall y = DBall::powi(p.x, p.n);
    EXPECT_LE(y.lower(), p.lo);
    EXPECT_GE(y.upper(), p.hi);
    EXPECT_LE(y.width(), (p.hi - p.lo) * (1.0 + 1e-14));
  }
}

}  // namespace
}  // namespace vantorel
