// Polynomial benchmark: UniPoly::factor_z on random degree-200 products and
// MultiPoly::gcd on dense trivariate polynomials of degree 12, each against
// the raw FLINT call on the same input. Prints one JSON object per case with
// the inputs (so bench/poly.py can time SymPy on them) and both timings.
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_poly_factor.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/kernel/pool.hpp"
#include "core/poly/poly.hpp"

#include "timing.hpp"

using namespace vantorel;
using bench::best_of;

namespace {

std::string json_terms(const TermMap& terms, std::size_t nvars) {
  std::string out = "[";
  bool first = true;
  for (const auto& [key, c] : terms) {
    out += first ? "[[" : ",[[";
    first = false;
    for (std::size_t i = 0; i < nvars; ++i) out += (i ? "," : "") + std::to_string(i < key.size() ? key[i] : 0);
    out += "]," + c.to_string() + "]";
  }
  return out + "]";
}

void bench_factor(std::mt19937_64& rng, int count, int reps) {
  std::uniform_int_distribution<int> coeff(-9, 9);
  std::string inputs = "[";
  double ours = 0, raw = 0;
  for (int k = 0; k < count; ++k) {
    // Five random factors of degree 40: a degree-200 product.
    UniPoly p = UniPoly::from_coefficients(std::vector<std::int64_t>{1}, ExprId(0));
    for (int f = 0; f < 5; ++f) {
      std::vector<std::int64_t> c(41);
      for (auto& v : c) v = coeff(rng);
      c.back() = coeff(rng) == 0 ? 1 : 1 + (rng() % 5);
      c.front() = c.front() == 0 ? 1 : c.front();
      p = p.mul(UniPoly::from_coefficients(c, ExprId(0)));
    }
    ours += best_of(reps, [&] {
      auto f = p.factor_z();
      if (!f) std::abort();
    });
    raw += best_of(reps, [&] {
      fmpz_poly_factor_t fac;
      fmpz_poly_factor_init(fac);
      fmpz_poly_factor(fac, p.poly.get());
      fmpz_poly_factor_clear(fac);
    });
    std::string cs = "[";
    for (const BigInt& c : p.coefficients()) cs += (cs.size() > 1 ? "," : "") + c.to_string();
    inputs += (k ? "," : "") + cs + "]";
  }
  std::printf("{\"case\": \"UniPoly.factor_z\", \"count\": %d, \"degree\": 200, \"ours_s\": %.6f, "
              "\"flint_s\": %.6f, \"inputs\": %s]}\n",
              count, ours, raw, inputs.c_str());
}

// factor_z against raw FLINT at each length up to degree 400: products of
// random factors of degree about 20 (the splitting a user meets most), and
// one irreducible random polynomial per degree (the full lifting search).
void bench_factor_sweep(std::mt19937_64& rng, int reps) {
  std::uniform_int_distribution<int> coeff(-9, 9);
  auto random_poly = [&](int degree) {
    std::vector<std::int64_t> c(static_cast<std::size_t>(degree) + 1);
    for (auto& v : c) v = coeff(rng);
    c.back() = 1 + static_cast<std::int64_t>(rng() % 5);
    if (c.front() == 0) c.front() = 1;
    return UniPoly::from_coefficients(c, ExprId(0));
  };
  for (int degree : {16, 32, 48, 56, 64, 80, 100, 128, 160, 200, 250, 300, 350, 400}) {
    for (const char* shape : {"product", "irreducible"}) {
      UniPoly p = UniPoly::from_coefficients(std::vector<std::int64_t>{1}, ExprId(0));
      if (shape[0] == 'p') {
        for (int left = degree; left > 0; left -= 20) p = p.mul(random_poly(std::min(left, 20)));
      } else {
        p = random_poly(degree);
      }
      const double ours = best_of(reps, [&] {
        if (!p.factor_z()) std::abort();
      });
      const double raw = best_of(reps, [&] {
        fmpz_poly_factor_t fac;
        fmpz_poly_factor_init(fac);
        fmpz_poly_factor(fac, p.poly.get());
        fmpz_poly_factor_clear(fac);
      });
      std::printf("{\"case\": \"factor_z sweep\", \"shape\": \"%s\", \"degree\": %d, \"ours_s\": %.6f, "
                  "\"flint_s\": %.6f}\n",
                  shape, degree, ours, raw);
    }
  }
}

MultiPoly dense_trivariate(std::mt19937_64& rng, const IdList& vars, std::uint32_t degree) {
  std::uniform_int_distribution<int> coeff(-20, 20);
  MultiPoly p{vars, {}};
  for (std::uint32_t a = 0; a <= degree; ++a)
    for (std::uint32_t b = 0; a + b <= degree; ++b)
      for (std::uint32_t c = 0; a + b + c <= degree; ++c) {
        int v = coeff(rng);
        if (v == 0) v = 1;
        Exponents key{a, b, c};
        while (!key.empty() && key.back() == 0) key.pop_back();
        p.terms.emplace(std::move(key), BigInt(v));
      }
  return p;
}

void bench_gcd(std::mt19937_64& rng, int count, int reps) {
  const IdList vars{ExprId(0), ExprId(1), ExprId(2)};
  std::string inputs = "[";
  double ours = 0, raw = 0;
  for (int k = 0; k < count; ++k) {
    // a = g·f1 and b = g·f2 with dense factors of degree 6: dense inputs of degree 12.
    const MultiPoly g = dense_trivariate(rng, vars, 6);
    const MultiPoly a = MultiPoly::mul(g, dense_trivariate(rng, vars, 6));
    const MultiPoly b = MultiPoly::mul(g, dense_trivariate(rng, vars, 6));
    ours += best_of(reps, [&] {
      if (!MultiPoly::gcd(a, b)) std::abort();
    });
    auto ctx = FmpzMPolyCtx::make(3);
    const FmpzMPoly fa = FmpzMPoly::from_terms(a.terms, ctx), fb = FmpzMPoly::from_terms(b.terms, ctx);
    raw += best_of(reps, [&] {
      fmpz_mpoly_t gg;
      fmpz_mpoly_init(gg, ctx->get());
      if (!fmpz_mpoly_gcd(gg, fa.get(), fb.get(), ctx->get())) std::abort();
      fmpz_mpoly_clear(gg, ctx->get());
    });
    inputs += std::string(k ? "," : "") + "[" + json_terms(a.terms, 3) + "," + json_terms(b.terms, 3) + "]";
  }
  std::printf("{\"case\": \"MultiPoly.gcd\", \"count\": %d, \"degree\": 12, \"ours_s\": %.6f, "
              "\"flint_s\": %.6f, \"inputs\": %s]}\n",
              count, ours, raw, inputs.c_str());
}

// (x+y+z+1)^30 converted from its expression, and the product of
// (x+y+z+1)^15 and (x-y+2z+3)^15 as MultiPoly values, against FLINT's
// pow and mul on polynomials already in FLINT's form.
void bench_arith(int reps) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y"), z = pool.symbol("z");
  const IdList vars{x, y, z};
  const ExprId s1 = pool.add({x, y, z, pool.integer(1)});
  const ExprId s2 = pool.add({x, pool.mul({pool.integer(-1), y}), pool.mul({pool.integer(2), z}), pool.integer(3)});
  const ExprId p30 = pool.pow(s1, pool.integer(30));
  auto ctx = FmpzMPolyCtx::make(3);
  const FmpzMPoly f1 = FmpzMPoly::from_terms(MultiPoly::from_symbolic(pool, s1, vars)->terms, ctx);
  const double ours_pow = best_of(reps, [&] {
    if (!MultiPoly::from_symbolic(pool, p30, vars)) std::abort();
  });
  const double raw_pow = best_of(reps, [&] { (void)FmpzMPoly::pow(f1, 30); });
  const MultiPoly a = *MultiPoly::from_symbolic(pool, pool.pow(s1, pool.integer(15)), vars);
  const MultiPoly b = *MultiPoly::from_symbolic(pool, pool.pow(s2, pool.integer(15)), vars);
  const FmpzMPoly fa = FmpzMPoly::from_terms(a.terms, ctx), fb = FmpzMPoly::from_terms(b.terms, ctx);
  const double ours_mul = best_of(reps, [&] { (void)MultiPoly::mul(a, b); });
  const double raw_mul = best_of(reps, [&] { (void)FmpzMPoly::mul(fa, fb); });
  std::printf("{\"case\": \"MultiPoly.pow\", \"count\": 1, \"ours_s\": %.6f, \"flint_s\": %.6f}\n",
              ours_pow, raw_pow);
  std::printf("{\"case\": \"MultiPoly.mul\", \"count\": 1, \"ours_s\": %.6f, \"flint_s\": %.6f}\n",
              ours_mul, raw_mul);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  std::mt19937_64 rng(42);
  bench_factor(rng, count, reps);
  bench_factor_sweep(rng, std::max(reps, 5));
  bench_gcd(rng, count, reps);
  bench_arith(std::max(reps, 5));
  return 0;
}
