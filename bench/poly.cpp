// Polynomial benchmark: UniPoly::factor_z on random degree-200 products and
// MultiPoly::gcd on dense trivariate polynomials of degree 12, each against
// the raw FLINT call on the same input. Prints one JSON object per case with
// the inputs (so bench/poly.py can time SymPy on them) and both timings.
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_poly_factor.h>

#include <cstdio>
#include <functional>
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

// factor_z against raw FLINT at each length up to degree 400, over the
// families a user meets and the ones that stress the search: random dense
// polynomials with small and with large coefficients (mostly irreducible: the
// full lifting search), products of random factors of degree about 20 and of
// degree 4 (many true factors to recombine), Swinnerton-Dyer polynomials and
// products of their shifts (every modular image splits into many factors,
// none of which combine cheaply), and cyclotomic products (x^n - 1). The two
// sides take turns in every round, so a slow stretch of a shared machine
// falls on both alike.
void bench_factor_sweep(std::mt19937_64& rng, int reps, std::vector<int> degrees) {
  auto random_poly = [&](int degree, int bits) {
    FmpzPoly p;
    flint::Fmpz c;
    std::uniform_int_distribution<int> small(-9, 9);
    for (int i = 0; i <= degree; ++i) {
      if (bits <= 4) {
        fmpz_set_si(c.get(), small(rng));
      } else {
        fmpz_zero(c.get());
        for (int b = 0; b < bits; b += 64) {
          fmpz_mul_2exp(c.get(), c.get(), 64);
          fmpz_add_ui(c.get(), c.get(), rng() >> (b + 64 > bits ? b + 64 - bits : 0));
        }
        if (rng() & 1) fmpz_neg(c.get(), c.get());
      }
      if (i == degree && fmpz_sgn(c.get()) <= 0) fmpz_set_ui(c.get(), 1 + rng() % 5);
      if (i == 0 && fmpz_is_zero(c.get())) fmpz_one(c.get());
      fmpz_poly_set_coeff_fmpz(p.get(), i, c.get());
    }
    return p;
  };
  auto product_of = [&](int degree, int piece) {
    FmpzPoly p;
    fmpz_poly_one(p.get());
    for (int left = degree; left > 0; left -= piece) {
      FmpzPoly f = random_poly(std::min(left, piece), 4);
      fmpz_poly_mul(p.get(), p.get(), f.get());
    }
    return p;
  };
  // Shifted copies of the Swinnerton-Dyer polynomial of the largest order
  // that fits (at most 32 roots: order 5).
  auto swinnerton_dyer = [&](int degree) {
    int order = 1;
    while (order < 5 && (2 << order) <= degree) ++order;
    FmpzPoly sd, shifted;
    fmpz_poly_swinnerton_dyer(sd.get(), static_cast<ulong>(order));
    FmpzPoly p;
    fmpz_poly_one(p.get());
    for (int k = 0; (k + 1) * (1 << order) <= degree; ++k) {
      fmpz_poly_taylor_shift(shifted.get(), sd.get(), flint::Fmpz(k).get());
      fmpz_poly_mul(p.get(), p.get(), shifted.get());
    }
    return p;
  };
  auto cyclotomic = [&](int degree) {
    FmpzPoly p;
    fmpz_poly_set_coeff_si(p.get(), degree, 1);
    fmpz_poly_set_coeff_si(p.get(), 0, -1);
    return p;
  };
  struct Family {
    const char* name;
    std::function<FmpzPoly(int)> make;
    int max_degree = 400;
  };
  const Family families[] = {
      {"dense", [&](int d) { return random_poly(d, 4); }},
      {"dense-big", [&](int d) { return random_poly(d, 128); }},
      {"product", [&](int d) { return product_of(d, 20); }},
      {"product-4", [&](int d) { return product_of(d, 4); }},
      {"sd", swinnerton_dyer, 300},  // past 300, FLINT takes minutes a call
      {"cyclotomic", cyclotomic},
  };
  if (degrees.empty()) degrees = {16, 24, 32, 40, 48, 56, 64, 72, 80, 96, 112, 128, 160, 200, 250, 300, 350, 400};
  struct Case {
    const char* family;
    int degree;
    UniPoly p;
    double ours = 1e300, raw = 1e300;
  };
  std::vector<Case> cases;
  for (int degree : degrees)
    for (const Family& family : families)
      if (degree <= family.max_degree) cases.push_back({family.name, degree, UniPoly(family.make(degree), ExprId(0))});
  // Two passes over all cases, minutes apart, each case keeping its best: a
  // busy stretch of the shared machine then spoils a point only if it comes
  // back for the same case. The slowest cases (seconds a call) run once.
  for (int pass = 0; pass < 2; ++pass) {
    for (Case& c : cases) {
      if (pass > 0 && c.raw >= 0.5) continue;
      // At least `reps` rounds, more for the fast cases (whose best time a
      // busy moment spoils most easily), two for the slowest.
      const auto started = bench::Clock::now();
      for (int r = 0; r < 2 || (r < reps ? c.raw < 0.5 : r < 40 && bench::seconds_since(started) < 0.3); ++r) {
        c.ours = std::min(c.ours, best_of(1, [&] {
                            if (!c.p.factor_z()) std::abort();
                          }));
        c.raw = std::min(c.raw, best_of(1, [&] {
                           fmpz_poly_factor_t fac;
                           fmpz_poly_factor_init(fac);
                           fmpz_poly_factor(fac, c.p.poly.get());
                           fmpz_poly_factor_clear(fac);
                         }));
      }
    }
  }
  for (const Case& c : cases)
    std::printf("{\"case\": \"factor_z sweep\", \"shape\": \"%s\", \"degree\": %d, \"length\": %d, "
                "\"bits\": %d, \"ours_s\": %.6f, \"flint_s\": %.6f}\n",
                c.family, c.degree, static_cast<int>(c.p.poly.length()),
                static_cast<int>(std::abs(fmpz_poly_max_bits(c.p.poly.get()))), c.ours, c.raw);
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
  if (argc > 1 && std::string(argv[1]) == "sweep") {
    // The factor_z sweep alone: rounds (default 7), then the degrees
    // (default: 16 to 400).
    std::vector<int> degrees;
    for (int i = 3; i < argc; ++i) degrees.push_back(std::atoi(argv[i]));
    bench_factor_sweep(rng, argc > 2 ? std::atoi(argv[2]) : 7, degrees);
    return 0;
  }
  bench_factor(rng, count, reps);
  bench_factor_sweep(rng, std::max(reps, 5), {});
  bench_gcd(rng, count, reps);
  bench_arith(std::max(reps, 5));
  return 0;
}
