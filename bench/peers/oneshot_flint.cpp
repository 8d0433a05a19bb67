// The FLINT peer of bench/oneshot.py: what a C++ program calling FLINT pays
// for each of the script's one-shot calls, building FLINT's input from plain
// numbers inside the timing as the Python side builds its objects. Reads
// one request per line on standard input and answers each with one line
// "best_s first_s" (the best of `reps` runs, and the first run of the
// process for that kind of call):
//   det  reps n  num den …   fmpq_mat from n² fractions, fmpq_mat_det
//   rref reps n  num …       fmpq_mat from n² integers, fmpq_mat_rref
//   factor reps len c0 …     fmpz_poly from decimal coefficients, fmpz_poly_factor
//   mpow reps k              (x+y+z+1)^k: context, the sum, fmpz_mpoly_pow_ui
#include <flint/fmpq_mat.h>
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_poly_factor.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void det(const std::vector<long>& v, long n) {
  fmpq_mat_t a;
  fmpq_mat_init(a, n, n);
  for (long k = 0; k < n * n; ++k) fmpq_set_si(fmpq_mat_entry(a, k / n, k % n), v[2 * k], static_cast<ulong>(v[2 * k + 1]));
  fmpq_t d;
  fmpq_init(d);
  fmpq_mat_det(d, a);
  fmpq_clear(d);
  fmpq_mat_clear(a);
}

void rref(const std::vector<long>& v, long n) {
  fmpq_mat_t a, b;
  fmpq_mat_init(a, n, n);
  fmpq_mat_init(b, n, n);
  for (long k = 0; k < n * n; ++k) fmpz_set_si(fmpq_mat_entry_num(a, k / n, k % n), v[k]);
  fmpq_mat_rref(b, a);
  fmpq_mat_clear(a);
  fmpq_mat_clear(b);
}

void factor(const std::vector<std::string>& c) {
  fmpz_poly_t p;
  fmpz_poly_init(p);
  fmpz_t x;
  fmpz_init(x);
  for (std::size_t i = 0; i < c.size(); ++i) {
    fmpz_set_str(x, c[i].c_str(), 10);
    fmpz_poly_set_coeff_fmpz(p, static_cast<slong>(i), x);
  }
  fmpz_poly_factor_t f;
  fmpz_poly_factor_init(f);
  fmpz_poly_factor(f, p);
  fmpz_poly_factor_clear(f);
  fmpz_clear(x);
  fmpz_poly_clear(p);
}

void mpow(ulong k) {
  fmpz_mpoly_ctx_t ctx;
  fmpz_mpoly_ctx_init(ctx, 3, ORD_LEX);
  fmpz_mpoly_t s, p;
  fmpz_mpoly_init(s, ctx);
  fmpz_mpoly_init(p, ctx);
  ulong e[3];
  for (int v = 0; v < 4; ++v) {
    for (int j = 0; j < 3; ++j) e[j] = (j == v);
    fmpz_mpoly_push_term_ui_ui(s, 1, e, ctx);
  }
  fmpz_mpoly_sort_terms(s, ctx);
  fmpz_mpoly_combine_like_terms(s, ctx);
  fmpz_mpoly_pow_ui(p, s, k, ctx);
  fmpz_mpoly_clear(p, ctx);
  fmpz_mpoly_clear(s, ctx);
  fmpz_mpoly_ctx_clear(ctx);
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string kind;
    int reps = 1;
    in >> kind >> reps;
    double best = 1e300, first = -1;
    const auto run = [&](auto&& call) {
      for (int r = 0; r < reps; ++r) {
        const double t = seconds(call);
        best = std::min(best, t);
        if (r == 0) first = t;
      }
    };
    if (kind == "det" || kind == "rref") {
      long n = 0;
      in >> n;
      std::vector<long> v(static_cast<std::size_t>(n * n * (kind == "det" ? 2 : 1)));
      for (long& x : v) in >> x;
      if (kind == "det") run([&] { det(v, n); });
      else run([&] { rref(v, n); });
    } else if (kind == "factor") {
      std::size_t len = 0;
      in >> len;
      std::vector<std::string> c(len);
      for (auto& x : c) in >> x;
      run([&] { factor(c); });
    } else if (kind == "mpow") {
      ulong k = 0;
      in >> k;
      run([&] { mpow(k); });
    } else {
      return 2;
    }
    std::printf("%.9g %.9g\n", best, first);
    std::fflush(stdout);
  }
  return 0;
}
