// The numeric kernels against mpmath: every kernel over a table of points
// that covers its branch switches, range ends and domain refusals. The table
// is written by data/gen_numeric_reference.py.
//
// Double-precision kernels must agree within the accuracy their algorithms
// deliver (series and continued fractions stop at 1e-18 and 2.3e-16
// relative; the quadrature of the incomplete elliptic integrals at 1e-11);
// the arbitrary-precision kernels must return balls that contain the
// reference value and are tight.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/ball/expint.hpp"
#include "core/ball/fresnel.hpp"
#include "core/ball/polylog.hpp"
#include "core/common/panic.hpp"
#include "core/primitive/elliptic.hpp"

namespace vantorel {
namespace {

struct KernelCase {
  const char* kernel;
  int nargs;
  double args[3];
  const char* expected;
};

const KernelCase kKernelCases[] = {
#include "data/numeric_reference.inc"
};

// ---- reading references -------------------------------------------------------

struct Reference {
  enum Kind { None, NaN, Value } kind;
  BigFloat value{600};
};

Reference parse(const char* text) {
  Reference r{Reference::Value};
  const std::string s(text);
  if (s == "none") {
    r.kind = Reference::None;
  } else if (s == "nan") {
    r.kind = Reference::NaN;
  } else if (s == "inf" || s == "-inf") {
    mpfr_set_inf(r.value.get(), s[0] == '-' ? -1 : 1);
  } else {
    EXPECT_EQ(mpfr_set_str(r.value.get(), text, 10, MPFR_RNDN), 0) << text;
  }
  return r;
}

std::string describe(const KernelCase& c) {
  std::string s = std::string(c.kernel) + "(";
  for (int i = 0; i < c.nargs; ++i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%.17g", i ? ", " : "", c.args[i]);
    s += buf;
  }
  return s + ")";
}

// ---- double-precision kernels ---------------------------------------------------

using F64Fn = std::function<std::optional<double>(const double*)>;

struct F64Entry {
  F64Fn fn;
  double rtol;   // relative to the reference
  double atol;   // absolute, for points near a zero of the function
};

std::optional<double> some(double v) { return v; }

const std::map<std::string, F64Entry>& f64_kernels() {
  static const std::map<std::string, F64Entry> table = {
      {"ei_f64", {[](const double* a) { return expint::ei_f64(a[0]); }, 5e-15, 1e-16}},
      {"si_f64", {[](const double* a) { return some(expint::si_f64(a[0])); }, 4e-15, 4e-16}},
      {"ci_f64", {[](const double* a) { return expint::ci_f64(a[0]); }, 4e-15, 4e-15}},
      {"shi_f64", {[](const double* a) { return some(expint::shi_f64(a[0])); }, 4e-15, 1e-16}},
      {"chi_f64", {[](const double* a) { return expint::chi_f64(a[0]); }, 4e-15, 1e-16}},
      {"fresnel_s_f64",
       {[](const double* a) -> std::optional<double> {
          auto r = fresnel::fresnel_f64(a[0]);
          if (!r) return std::nullopt;
          return r->first;
        },
        1.2e-16, 0}},
      {"fresnel_c_f64",
       {[](const double* a) -> std::optional<double> {
          auto r = fresnel::fresnel_f64(a[0]);
          if (!r) return std::nullopt;
          return r->second;
        },
        1.2e-16, 0}},
      {"dilog_f64", {[](const double* a) { return polylog::dilog_f64(a[0]); }, 4e-15, 1e-16}},
      {"elliptic_k", {[](const double* a) { return primitive::elliptic_k_f64({a, 1}); }, 4e-15, 0}},
      {"elliptic_e", {[](const double* a) { return primitive::elliptic_e_f64({a, 1}); }, 4e-15, 0}},
      {"elliptic_e_inc",
       {[](const double* a) { return primitive::elliptic_e_f64({a, 2}); }, 1e-11, 1e-11}},
      {"elliptic_f", {[](const double* a) { return primitive::elliptic_f_f64({a, 2}); }, 1e-11, 1e-11}},
      {"elliptic_pi",
       {[](const double* a) { return primitive::elliptic_pi_f64({a, 3}); }, 1e-11, 1e-11}},
      {"trigamma_f64", {[](const double* a) { return ball::trigamma_f64(a[0]); }, 2.3e-16, 0}},
  };
  return table;
}

TEST(NumericKernels, DoublePrecisionKernelsMatchMpmath) {
  std::map<std::string, double> worst;
  int checked = 0;
  for (const KernelCase& c : kKernelCases) {
    auto it = f64_kernels().find(c.kernel);
    if (it == f64_kernels().end()) continue;
    ++checked;
    const Reference ref = parse(c.expected);
    const std::optional<double> got = it->second.fn(c.args);
    const std::string what = describe(c);
    if (ref.kind == Reference::None) {
      EXPECT_FALSE(got.has_value()) << what << " should be refused, got " << *got;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << what << " refused, expected " << c.expected;
    if (ref.kind == Reference::NaN) {
      EXPECT_TRUE(std::isnan(*got)) << what << " = " << *got;
      continue;
    }
    if (mpfr_inf_p(ref.value.get())) {
      EXPECT_TRUE(std::isinf(*got) && (*got > 0) == (mpfr_sgn(ref.value.get()) > 0))
          << what << " = " << *got;
      continue;
    }
    // Error measured exactly against the reference, in units of the tolerance.
    BigFloat diff(600);
    mpfr_sub_d(diff.get(), ref.value.get(), *got, MPFR_RNDN);
    const double err = std::fabs(mpfr_get_d(diff.get(), MPFR_RNDN));
    const double mag = std::fabs(mpfr_get_d(ref.value.get(), MPFR_RNDN));
    const double allowed = it->second.rtol * mag + it->second.atol;
    EXPECT_LE(err, allowed) << what << " = " << *got << ", reference " << c.expected;
    double& w = worst[c.kernel];
    if (allowed > 0 && err / allowed > w) w = err / allowed;
  }
  EXPECT_GT(checked, 150);
  for (const auto& [name, w] : worst) {
    std::printf("  %-16s worst error / tolerance = %.3f\n", name.c_str(), w);
  }
}

// ---- arbitrary-precision kernels -------------------------------------------------

using BallKernel = std::function<std::optional<ArbBall>(double, std::uint32_t)>;

const std::map<std::string, BallKernel>& ball_kernels() {
  static const std::map<std::string, BallKernel> table = {
      {"fresnel_s_mpfr",
       [](double x, std::uint32_t p) -> std::optional<ArbBall> {
         auto r = fresnel::fresnel_mpfr(BigFloat::from_double(x, 53), p);
         if (!r) return std::nullopt;
         return r->first;
       }},
      {"fresnel_c_mpfr",
       [](double x, std::uint32_t p) -> std::optional<ArbBall> {
         auto r = fresnel::fresnel_mpfr(BigFloat::from_double(x, 53), p);
         if (!r) return std::nullopt;
         return r->second;
       }},
      {"dilog_mpfr",
       [](double x, std::uint32_t p) { return polylog::dilog_mpfr(BigFloat::from_double(x, 53), p); }},
      {"trigamma_mpfr",
       [](double x, std::uint32_t p) -> std::optional<ArbBall> {
         // The float kernel at p bits, as a ball with a few units of slack.
         auto v = ball::trigamma_float(BigFloat::from_double(x, p));
         if (!v) return std::nullopt;
         BigFloat rad(p);
         mpfr_abs(rad.get(), v->get(), MPFR_RNDU);
         mpfr_div_2ui(rad.get(), rad.get(), p - 3, MPFR_RNDU);
         return ArbBall::from_parts(*v, rad, p);
       }},
  };
  return table;
}

// Encloses the reference, and is no wider than 2^(slack - p) relative to
// max(|ref|, floor).
void expect_tight_enclosure(const ArbBall& b, const BigFloat& ref, int slack, double floor,
                            const std::string& what) {
  EXPECT_LE(mpfr_cmp(b.lower().get(), ref.get()), 0) << what << " lower above the reference";
  EXPECT_GE(mpfr_cmp(b.upper().get(), ref.get()), 0) << what << " upper below the reference";
  BigFloat bound(64);
  mpfr_abs(bound.get(), ref.get(), MPFR_RNDU);
  if (mpfr_cmp_d(bound.get(), floor) < 0) mpfr_set_d(bound.get(), floor, MPFR_RNDU);
  if (mpfr_zero_p(bound.get())) mpfr_set_ui(bound.get(), 1, MPFR_RNDN);
  mpfr_mul_2si(bound.get(), bound.get(), slack - static_cast<long>(b.prec()), MPFR_RNDU);
  EXPECT_LE(mpfr_cmp(b.rad().get(), bound.get()), 0)
      << what << " radius " << b.rad_f64() << " is loose";
}

TEST(NumericKernels, ArbitraryPrecisionKernelsEncloseMpmath) {
  int checked = 0;
  for (const KernelCase& c : kKernelCases) {
    auto it = ball_kernels().find(c.kernel);
    if (it == ball_kernels().end()) continue;
    const Reference ref = parse(c.expected);
    // trigamma's shift to the asymptotic region is long at 512 bits.
    const std::vector<std::uint32_t> precs = std::string(c.kernel) == "trigamma_mpfr"
                                                 ? std::vector<std::uint32_t>{64, 128, 200}
                                                 : std::vector<std::uint32_t>{64, 128, 512};
    for (std::uint32_t p : precs) {
      ++checked;
      const std::string what = describe(c) + " at " + std::to_string(p) + " bits";
      const std::optional<ArbBall> got = it->second(c.args[0], p);
      if (ref.kind == Reference::None) {
        EXPECT_FALSE(got.has_value()) << what << " should be refused";
        continue;
      }
      ASSERT_TRUE(got.has_value()) << what << " refused";
      EXPECT_FALSE(got->is_whole_line()) << what;
      // The Fresnel error bound is absolute (a few units of 2^-p); the other
      // kernels are relative.
      const bool absolute = std::string(c.kernel).starts_with("fresnel");
      expect_tight_enclosure(*got, ref.value, 8, absolute ? 1.0 : 0.0, what);
    }
  }
  EXPECT_GT(checked, 100);
}

// ---- edge cases the tables do not show ---------------------------------------------

TEST(NumericKernels, ExpintSeriesAndFractionAgreeAtTheirSwitchPoints) {
  // Each side of 6 and of 45 uses a different algorithm; the values must
  // join up to the change of the function over the two ulps between them.
  for (double x : {6.0, 45.0}) {
    const double below = std::nextafter(x, 0.0), above = std::nextafter(x, 100.0);
    const double step = (above - below) * std::exp(x) / x;  // >= Ei' and Shi' there
    EXPECT_NEAR(*expint::ei_f64(below), *expint::ei_f64(above),
                2e-15 * std::fabs(*expint::ei_f64(x)) + step);
    EXPECT_NEAR(expint::shi_f64(below), expint::shi_f64(above), 2e-15 * expint::shi_f64(x) + step);
  }
  EXPECT_NEAR(expint::si_f64(std::nextafter(6.0, 0.0)), expint::si_f64(std::nextafter(6.0, 7.0)), 1e-14);
  EXPECT_NEAR(*expint::ci_f64(std::nextafter(6.0, 0.0)), *expint::ci_f64(std::nextafter(6.0, 7.0)), 1e-14);
  // Odd functions keep their symmetry exactly.
  EXPECT_EQ(expint::si_f64(-3.25), -expint::si_f64(3.25));
  EXPECT_EQ(expint::shi_f64(-2.0), -expint::shi_f64(2.0));
  EXPECT_FALSE(std::signbit(expint::si_f64(-0.0)));
  // sici_continued_fraction is the far branch of Si and Ci.
  const auto [si, ci] = expint::sici_continued_fraction(10.0);
  EXPECT_NEAR(si, 1.658347594218874, 1e-15);
  EXPECT_NEAR(ci, -0.045456433004455, 1e-15);
}

TEST(NumericKernels, ExpintBallHelpers) {
  constexpr double kGamma = 0.57721566490153286060651209008240243104215933593992;
  for (std::uint32_t p : {2u, 53u, 128u, 512u}) {
    const ArbBall g = expint::euler_gamma_ball(p);
    BigFloat ref(700);
    mpfr_const_euler(ref.get(), MPFR_RNDN);
    EXPECT_LE(mpfr_cmp(g.lower().get(), ref.get()), 0) << p;
    EXPECT_GE(mpfr_cmp(g.upper().get(), ref.get()), 0) << p;
    EXPECT_NEAR(g.mid_f64(), kGamma, p >= 53 ? 1e-16 : 0.5);
  }
  // An exact midpoint gives a zero radius; otherwise both endpoints are inside.
  const BigFloat three = BigFloat::from_double(3.0, 64);
  const ArbBall point = expint::ball_from_endpoints(three, three, 53);
  EXPECT_TRUE(point.is_exact());
  BigFloat lo(200), hi(200);
  mpfr_set_str(lo.get(), "0.1", 10, MPFR_RNDN);
  mpfr_set_str(hi.get(), "0.30000000000000000000000000001", 10, MPFR_RNDN);
  const ArbBall b = expint::ball_from_endpoints(lo, hi, 20);
  EXPECT_LE(mpfr_cmp(b.lower().get(), lo.get()), 0);
  EXPECT_GE(mpfr_cmp(b.upper().get(), hi.get()), 0);
  BigFloat a = BigFloat::from_double(1.0, 10);
  expint::float_add_assign(a, BigFloat::from_double(1.0 / 1024, 53));
  EXPECT_EQ(mpfr_get_d(a.get(), MPFR_RNDN), 1.0);  // rounded to a's 10 bits
  EXPECT_THROW(expint::euler_gamma_ball(0), Panic);
}

TEST(NumericKernels, FresnelBallsNeverHaveZeroRadius) {
  auto r = fresnel::fresnel_mpfr(BigFloat::from_double(0.0, 53), 64);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->first.contains_f64(0.0));
  EXPECT_FALSE(r->first.is_exact());
  EXPECT_FALSE(r->second.is_exact());
  // Odd: the negative argument mirrors the positive one exactly.
  auto p = fresnel::fresnel_mpfr(BigFloat::from_double(2.5, 53), 100);
  auto n = fresnel::fresnel_mpfr(BigFloat::from_double(-2.5, 53), 100);
  EXPECT_EQ(mpfr_cmp(p->first.mid().get(), ArbBall::neg(n->first).mid().get()), 0);
  // A midpoint held at more bits than requested is not truncated first.
  BigFloat x(300);
  mpfr_set_str(x.get(), "1.0000000000000000000000000000000000001", 10, MPFR_RNDN);
  auto fine = fresnel::fresnel_mpfr(x, 64);
  EXPECT_FALSE(fine->second.contains_f64(1.0));
}

TEST(NumericKernels, EllipticAgreesAcrossKernels) {
  constexpr double kHalfPi = std::numbers::pi / 2;
  const double e_half[] = {kHalfPi, 0.5};
  const double m_half[] = {0.5};
  EXPECT_NEAR(*primitive::elliptic_e_f64(e_half), *primitive::elliptic_e_f64(m_half), 1e-11);
  EXPECT_NEAR(*primitive::elliptic_f_f64(e_half), *primitive::elliptic_k_f64(m_half), 1e-11);
  const double pi0[] = {0.0, 1.0, 0.5}, f1[] = {1.0, 0.5};
  EXPECT_NEAR(*primitive::elliptic_pi_f64(pi0), *primitive::elliptic_f_f64(f1), 1e-12);
  // Wrong argument counts are refused.
  const double three[] = {0.1, 0.2, 0.3};
  EXPECT_FALSE(primitive::elliptic_k_f64({three, 2}).has_value());
  EXPECT_FALSE(primitive::elliptic_e_f64({three, 3}).has_value());
  EXPECT_FALSE(primitive::elliptic_f_f64({three, 1}).has_value());
  EXPECT_FALSE(primitive::elliptic_pi_f64({three, 2}).has_value());
}

TEST(NumericKernels, EllipticPiRefusesAPoleAnywhereOnThePath) {
  // 1 - n sin²θ vanishes inside [0, φ] although no Simpson sample lands on
  // it: the integral diverges and must not come back as a finite number.
  for (double phi : {1.0, 1.3, 2.0, -1.0, 7.0}) {
    const double v[] = {2.0, phi, 0.3};
    EXPECT_FALSE(primitive::elliptic_pi_f64(v).has_value()) << phi;
  }
  const double edge[] = {1.0, 1.5707963267948966, 0.0};
  EXPECT_FALSE(primitive::elliptic_pi_f64(edge).has_value());
  // Short of the pole the integral exists.
  const double before[] = {2.0, 0.7, 0.3};  // 2 sin²0.7 ≈ 0.83
  EXPECT_TRUE(primitive::elliptic_pi_f64(before).has_value());
  const double negative_n[] = {-50.0, 3.0, 0.5};
  EXPECT_TRUE(primitive::elliptic_pi_f64(negative_n).has_value());
}

TEST(NumericKernels, QuadratureGivesUpInsteadOfRunningAway) {
  // Near a peak of the integrand (m·sin²θ within 1e-15 of 1), or over
  // millions of periods, the refinement would split into up to 2^50 pieces;
  // the kernels answer or refuse promptly instead.
  const double peak_f[] = {1.5707963267948966, 1 - 1e-15};
  const double peak_pi[] = {1 - 1e-12, 1.5707963267948966, 0.5};
  const double long_e[] = {1e7, 0.5};
  const auto t0 = std::chrono::steady_clock::now();
  const auto f = primitive::elliptic_f_f64(peak_f);
  const auto pi = primitive::elliptic_pi_f64(peak_pi);
  const auto e = primitive::elliptic_e_f64(long_e);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // Generous: the fault was a run of hours; a loaded machine must not fail it.
  EXPECT_LT(ms, 30000.0);
  // Whatever comes back is still the integral (F is about K(m) = 18.656 here).
  if (f) {
    EXPECT_NEAR(*f, 18.656082, 1e-3);
  }
  if (pi) {
    EXPECT_GT(*pi, 1e5);
  }
  if (e) {
    EXPECT_NEAR(*e, 8598465.946842, 1e-3);
  }
}

TEST(NumericKernels, SupSinSquared) {
  EXPECT_EQ(primitive::sup_sin_squared(0.0), 0.0);
  EXPECT_EQ(primitive::sup_sin_squared(std::nan("")), 0.0);
  EXPECT_EQ(primitive::sup_sin_squared(1.5707963267948966), 1.0);
  EXPECT_EQ(primitive::sup_sin_squared(-1.6), 1.0);
  EXPECT_EQ(primitive::sup_sin_squared(1e300), 1.0);
  EXPECT_EQ(primitive::sup_sin_squared(-1e300), 1.0);
  EXPECT_DOUBLE_EQ(primitive::sup_sin_squared(1.0), std::sin(1.0) * std::sin(1.0));
  EXPECT_DOUBLE_EQ(primitive::sup_sin_squared(-0.5), std::sin(0.5) * std::sin(0.5));
}

TEST(NumericKernels, TrigammaShiftLimit) {
  // At 600 bits the shift towards the asymptotic region would exceed
  // 1,000,000 steps, so the kernel declines instead of running away.
  EXPECT_FALSE(ball::trigamma_float(BigFloat::from_double(1.0, 632)).has_value());
  EXPECT_TRUE(ball::trigamma_float(BigFloat::from_double(1.0, 160)).has_value());
}

}  // namespace
}  // namespace vantorel
