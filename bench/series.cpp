// Series benchmark, the C++ side (bench/series.py runs it and adds SymPy):
// series::series of tan(x) and 1/cos(x) at 0 to n = 10, 20, 40; 200 and
// 1,000 coefficients of log1p.revert() and exp∘atan through Fps, and the same
// through FLINT's fmpq_poly_revert_series / fmpq_poly_compose_series called
// directly; series::series of tan(x) and exp(sin(x)) at 0 to n = 10, 20, 40,
// … 1000 against FLINT's fmpq_poly_tan_series / sin_series + exp_series.
// Prints one JSON object of best-of-3 seconds; with the argument "head" only
// the last family.
#include <flint/fmpq_poly.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/calculus/series/fps.hpp"
#include "core/calculus/series/series.hpp"

using namespace vantorel;

namespace {

// The best of at least `reps` calls, and of more while they total under
// 0.2 s (at most 200): a call of well under a millisecond is otherwise
// timed with the process's first-use costs (tables, allocator) in it.
double best_of(const std::function<void()>& f, int reps = 3) {
  double best = 1e300, total = 0;
  for (int i = 0; i < 200 && (i < reps || total < 0.2); ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, t);
    total += t;
  }
  return best;
}

// FLINT's own log(1 + x) and atan(x) series, then the operation.
void flint_revert(slong n) {
  fmpq_poly_t f, one_x, r;
  fmpq_poly_init(f);
  fmpq_poly_init(one_x);
  fmpq_poly_init(r);
  fmpq_poly_set_coeff_si(one_x, 0, 1);
  fmpq_poly_set_coeff_si(one_x, 1, 1);
  fmpq_poly_log_series(f, one_x, n);
  fmpq_poly_revert_series(r, f, n);
  fmpq_poly_clear(f);
  fmpq_poly_clear(one_x);
  fmpq_poly_clear(r);
}

void flint_compose(slong n) {
  fmpq_poly_t x, a, e, r;
  fmpq_poly_init(x);
  fmpq_poly_init(a);
  fmpq_poly_init(e);
  fmpq_poly_init(r);
  fmpq_poly_set_coeff_si(x, 1, 1);
  fmpq_poly_atan_series(a, x, n);
  fmpq_poly_exp_series(e, x, n);
  fmpq_poly_compose_series(r, e, a, n);
  fmpq_poly_clear(x);
  fmpq_poly_clear(a);
  fmpq_poly_clear(e);
  fmpq_poly_clear(r);
}

// The peer of series(tan(x)) and series(exp(sin(x))): the same coefficients
// straight from FLINT, starting from the polynomial x.
void flint_head(bool tan, slong n) {
  fmpq_poly_t x, r;
  fmpq_poly_init(x);
  fmpq_poly_init(r);
  fmpq_poly_set_coeff_si(x, 1, 1);
  if (tan) {
    fmpq_poly_tan_series(r, x, n);
  } else {
    fmpq_poly_sin_series(r, x, n);
    fmpq_poly_exp_series(r, r, n);
  }
  fmpq_poly_clear(x);
  fmpq_poly_clear(r);
}

}  // namespace

int main(int argc, char** argv) {
  const bool head_only = argc > 1 && std::string(argv[1]) == "head";
  std::string out = "{";
  auto put = [&](const std::string& key, double v) {
    if (out.size() > 1) out += ", ";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);  // sub-microsecond times keep their digits
    out += "\"" + key + "\": " + text;
  };
  for (int n : {10, 20, 40}) {
    if (head_only) break;
    for (const char* name : {"tan", "sec"}) {
      put(std::string("series_") + name + "_" + std::to_string(n), best_of([&] {
            ExprPool pool;
            const ExprId x = pool.symbol("x");
            const ExprId cosx = pool.func("cos", {x});
            const ExprId e = std::string(name) == "tan" ? pool.func("tan", {x}) : pool.pow(cosx, pool.integer(-1));
            if (!series::series(e, x, pool.integer(0), static_cast<std::uint32_t>(n), pool)) std::abort();
          }));
    }
  }
  for (int n : {10, 20, 40, 80, 160, 500, 1000}) {
    for (bool tan : {true, false}) {
      const std::string key = std::string(tan ? "tan" : "expsin") + "_" + std::to_string(n);
      put("core_" + key, best_of([&] {
            ExprPool pool;
            const ExprId x = pool.symbol("x");
            const ExprId e = tan ? pool.func(fn::tan, {x}) : pool.func(fn::exp, {pool.func(fn::sin, {x})});
            if (!series::series(e, x, pool.integer(0), static_cast<std::uint32_t>(n), pool)) std::abort();
          }));
      put("flint_" + key, best_of([&] { flint_head(tan, n); }));
    }
  }
  for (int n : {200, 1000}) {
    if (head_only) break;
    put("fps_revert_" + std::to_string(n), best_of([&] {
          if (!Fps::log1p_series().revert()->coeffs(n)) std::abort();
        }));
    put("fps_compose_" + std::to_string(n), best_of([&] {
          if (!Fps::exp_series().compose(Fps::atan_series())->coeffs(n)) std::abort();
        }));
    put("flint_revert_" + std::to_string(n), best_of([&] { flint_revert(n); }));
    put("flint_compose_" + std::to_string(n), best_of([&] { flint_compose(n); }));
  }
  std::printf("%s}\n", out.c_str());
}
