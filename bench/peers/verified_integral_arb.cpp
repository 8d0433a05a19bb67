// The Arb peer of bench/verified_integral.py: acb_calc_integrate on the
// integrands of the benchmark at the given precision and absolute tolerance,
// printing one line per case: the best time of several runs in seconds and
// the ends of the enclosure. Built only when libflint-arb-dev is installed.
//
// Usage: bench_verified_integral_arb [prec [tol]]   (defaults 53 and 1e-10)
#include <acb_calc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// (e^z − 1)/z = e^(z/2) · sinc(i z/2): analytic, also at 0.
int expm1_over_x(acb_ptr out, const acb_t z, void*, slong order, slong prec) {
  if (order > 1) flint_abort();
  acb_t w, s;
  acb_init(w);
  acb_init(s);
  acb_mul_2exp_si(w, z, -1);
  acb_exp(s, w, prec);
  acb_mul_onei(w, w);
  acb_sinc(w, w, prec);
  acb_mul(out, s, w, prec);
  acb_clear(w);
  acb_clear(s);
  return 0;
}

int gaussian(acb_ptr out, const acb_t z, void*, slong order, slong prec) {
  if (order > 1) flint_abort();
  acb_sqr(out, z, prec);
  acb_neg(out, out);
  acb_exp(out, out, prec);
  return 0;
}

// The principal square root, flagged non-analytic on the branch cut.
int root(acb_ptr out, const acb_t z, void*, slong order, slong prec) {
  if (order > 1) flint_abort();
  acb_sqrt_analytic(out, z, order != 0, prec);
  return 0;
}

int lorentzian(acb_ptr out, const acb_t z, void*, slong order, slong prec) {
  if (order > 1) flint_abort();
  acb_sqr(out, z, prec);
  acb_add_ui(out, out, 1, prec);
  acb_inv(out, out, prec);
  return 0;
}

int log1p(acb_ptr out, const acb_t z, void*, slong order, slong prec) {
  if (order > 1) flint_abort();
  acb_add_ui(out, z, 1, prec);
  acb_log_analytic(out, out, order != 0, prec);
  return 0;
}

// sin(10 z)·e^(−z).
int damped_sine(acb_ptr out, const acb_t z, void*, slong order, slong prec) {
  if (order > 1) flint_abort();
  acb_t s;
  acb_init(s);
  acb_mul_ui(s, z, 10, prec);
  acb_sin(s, s, prec);
  acb_neg(out, z);
  acb_exp(out, out, prec);
  acb_mul(out, out, s, prec);
  acb_clear(s);
  return 0;
}

struct Case {
  const char* name;
  acb_calc_func_t f;
  int a, b;
};

}  // namespace

int main(int argc, char** argv) {
  const slong prec = argc > 1 ? std::atol(argv[1]) : 53;
  const double tolerance = argc > 2 ? std::atof(argv[2]) : 1e-10;
  const Case cases[] = {{"gaussian", gaussian, 0, 3},          {"gaussian_01", gaussian, 0, 1},
                        {"lorentzian", lorentzian, 0, 1},      {"log1p", log1p, 0, 1},
                        {"damped_sine", damped_sine, 0, 3},    {"damped_sine_01", damped_sine, 0, 1},
                        {"expm1_over_x", expm1_over_x, -1, 1}, {"sqrt", root, 0, 1}};
  acb_t a, b, s;
  mag_t tol;
  acb_init(a);
  acb_init(b);
  acb_init(s);
  mag_init(tol);
  mag_set_d(tol, tolerance);
  for (const Case& c : cases) {
    acb_set_si(a, c.a);
    acb_set_si(b, c.b);
    double best = 1e300;
    for (int rep = 0; rep < 20; ++rep) {
      const auto t0 = std::chrono::steady_clock::now();
      acb_calc_integrate(s, c.f, nullptr, a, b, prec, tol, nullptr, prec);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    arf_t lo, hi;
    arf_init(lo);
    arf_init(hi);
    arb_get_lbound_arf(lo, acb_realref(s), prec);
    arb_get_ubound_arf(hi, acb_realref(s), prec);
    std::printf("%s %.9g %.17g %.17g\n", c.name, best, arf_get_d(lo, ARF_RND_FLOOR), arf_get_d(hi, ARF_RND_CEIL));
    arf_clear(lo);
    arf_clear(hi);
  }
  acb_clear(a);
  acb_clear(b);
  acb_clear(s);
  mag_clear(tol);
  return 0;
}
