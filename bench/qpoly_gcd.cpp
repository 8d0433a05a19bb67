// The stoppable gcd over Q (prime by prime, a stop test between primes)
// against FLINT's fmpq_poly_gcd, which it replaces on large inputs, in one
// run: f and f' for products of powers of linear factors (the squarefree
// split of a product-form summand), and random pairs with a common factor.
// Prints each time and the ratio; never fails.
#include <flint/fmpq_poly.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "core/flint/qpoly_gcd.hpp"

namespace {

using vantorel::FmpqPoly;
using Clock = std::chrono::steady_clock;

bool always() { return true; }

FmpqPoly linear_powers(long factors) {
  FmpqPoly f, lin, p;
  fmpq_poly_set_ui(f.get(), 1);
  for (long j = 1; j <= factors; ++j) {
    fmpq_poly_zero(lin.get());
    fmpq_poly_set_coeff_si(lin.get(), 0, j);
    fmpq_poly_set_coeff_si(lin.get(), 1, 1);
    fmpq_poly_pow(p.get(), lin.get(), static_cast<ulong>(j % 5 + 2));
    fmpq_poly_mul(f.get(), f.get(), p.get());
  }
  return f;
}

FmpqPoly random_poly(std::mt19937_64& rng, int degree) {
  FmpqPoly p;
  for (int i = 0; i <= degree; ++i) fmpq_poly_set_coeff_si(p.get(), i, static_cast<long>(rng() >> 2) | (i == degree));
  return p;
}

template <class F>
double seconds(F&& f) {
  const auto t = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void row(const char* name, const FmpqPoly& a, const FmpqPoly& b) {
  FmpqPoly want, got;
  const double flint_s = seconds([&] { want = FmpqPoly::gcd(a, b); });
  const double ours_s = seconds([&] { got = *vantorel::flint::gcd_checked(a, b, &always); });
  const bool same = fmpq_poly_equal(want.get(), got.get()) != 0;
  std::printf("%-34s flint %8.3fs  stoppable %8.3fs  ratio %5.2f%s\n", name, flint_s, ours_s, ours_s / flint_s,
              same ? "" : "  (answers differ)");
}

}  // namespace

int main() {
  for (long n : {150L, 300L, 600L}) {
    const FmpqPoly f = linear_powers(n);
    FmpqPoly df;
    fmpq_poly_derivative(df.get(), f.get());
    char name[64];
    std::snprintf(name, sizeof name, "f, f' of %ld powers (degree %ld)", n, static_cast<long>(f.degree()));
    row(name, f, df);
  }
  std::mt19937_64 rng(3);
  for (int d : {100, 300, 600}) {
    const FmpqPoly c = random_poly(rng, d / 2);
    const FmpqPoly a = FmpqPoly::mul(c, random_poly(rng, d)), b = FmpqPoly::mul(c, random_poly(rng, d - 7));
    char name[64];
    std::snprintf(name, sizeof name, "random, common factor %d, degree %d", d / 2, d + d / 2);
    row(name, a, b);
  }
}
