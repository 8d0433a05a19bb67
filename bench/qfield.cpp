// Integer polynomial gcds of the summation tower: random dense pairs with a
// planted common factor, in one variable (degrees 20 to 200) and in two
// (total degrees 20 to 100), through the tower (ZxPoly/ZxyPoly::gcd, and the
// rational-coefficient entries gcd_prs and UniRatFnPoly::gcd) against the
// raw fmpz_poly_gcd / fmpz_mpoly_gcd calls on the same polynomials. Prints
// one JSON object per case with the inputs, so bench/qfield.py can time
// SymPy's gcd on them.
#include <flint/fmpz_mpoly.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/flint/mpoly.hpp"
#include "core/holonomic/qfield/qfield.hpp"

#include "timing.hpp"

using namespace vantorel;
using bench::best_of;

namespace {

// A zero drawn for the last entry is replaced by 1, so the degree is exactly `degree`. The gcd
// checks below compare against the planted degree and rely on this.
ZxPoly random_zx(std::mt19937_64& rng, int degree) {
  std::uniform_int_distribution<long> c(-99, 99);
  std::vector<BigInt> v;
  for (int i = 0; i <= degree; ++i) v.emplace_back(c(rng));
  if (v.back().is_zero()) v.back() = BigInt(1);
  return ZxPoly::from_integers(v);
}

// Dense in total degree: row j has degree `degree − j`.
ZxyPoly random_zxy(std::mt19937_64& rng, int degree) {
  ZxyPoly p;
  // For degree 2 the rows have degrees 2, 1 and 0. The last row is a single non-zero constant, so
  // the degree in the outer variable is exact too.
  for (int j = 0; j <= degree; ++j) p.rows.push_back(random_zx(rng, degree - j));
  return p;
}

ZxyPoly zxy_mul(const ZxyPoly& a, const ZxyPoly& b) {
  ZxyPoly r;
  // Row i of a times row j of b lands in row i + j, so 3 rows by 4 rows give 6. Both operands need
  // at least one row, or the unsigned size wraps around.
  r.rows.resize(a.rows.size() + b.rows.size() - 1);
  for (std::size_t i = 0; i < a.rows.size(); ++i)
    for (std::size_t j = 0; j < b.rows.size(); ++j)
      fmpz_poly_add(r.rows[i + j].f.get(), r.rows[i + j].f.get(), ZxPoly::mul(a.rows[i], b.rows[j]).f.get());
  ZxyPoly::trim(r);
  return r;
}

// The row index becomes the exponent of the first variable and the position inside the row that of
// the second, so ctx must have two variables.
FmpzMPoly to_flint(const ZxyPoly& a, const FmpzMPolyCtxRef& ctx) {
  FmpzMPoly m(ctx);
  ulong exp[2];
  for (std::size_t j = 0; j < a.rows.size(); ++j)
    for (slong i = 0; i < a.rows[j].length(); ++i) {
      exp[0] = j;
      exp[1] = static_cast<ulong>(i);
      fmpz_mpoly_push_term_fmpz_ui(m.get(), a.rows[j].f.get()->coeffs + i, exp, ctx->get());
    }
  // Terms were pushed in ascending order, zero coefficients included. FLINT wants them in its own
  // monomial order, and combining merges only adjacent terms and drops zeros, so the sort comes
  // first.
  fmpz_mpoly_sort_terms(m.get(), ctx->get());
  fmpz_mpoly_combine_like_terms(m.get(), ctx->get());
  return m;
}

RatUniPoly to_rat(const ZxPoly& p) {
  RatUniPoly r;
  for (BigInt& c : p.integers()) r.emplace_back(std::move(c), BigInt(1));
  return r;
}

UniRatFnPoly to_tower(const ZxyPoly& p) {
  UniRatFnPoly r;
  for (const ZxPoly& row : p.rows) r.push_back(UniRatFn::from_poly(to_rat(row)));
  return r;
}

std::string json_zx(const ZxPoly& p) {
  std::string out = "[";
  // A length above 1 means an entry already follows the bracket: 3 and -1 give [3,-1], and no
  // coefficients give [].
  for (const BigInt& c : p.integers()) out += (out.size() > 1 ? "," : "") + c.to_string();
  return out + "]";
}

std::string json_zxy(const ZxyPoly& p) {
  std::string out = "[";
  for (const ZxPoly& r : p.rows) out += (out.size() > 1 ? "," : "") + json_zx(r);
  return out + "]";
}

void univariate(std::mt19937_64& rng, int degree, int count, int reps) {
  double ours = 0, tower = 0, raw = 0;
  std::string inputs = "[";
  for (int k = 0; k < count; ++k) {
    const ZxPoly g = random_zx(rng, degree / 2);
    // With degree 50, g has degree 25 and the cofactor 25; the subtraction keeps the total at
    // `degree` for odd values as well.
    const ZxPoly a = ZxPoly::mul(g, random_zx(rng, degree - degree / 2));
    const ZxPoly b = ZxPoly::mul(g, random_zx(rng, degree - degree / 2));
    ours += best_of(reps, [&] {
      // Random cofactors may share a further factor, so a larger gcd is accepted and only a
      // smaller one aborts.
      if (ZxPoly::gcd(a, b).degree() < degree / 2) std::abort();
    });
    // Converted outside the timed lambda, so the tower figure covers the gcd alone.
    const RatUniPoly ra = to_rat(a), rb = to_rat(b);
    tower += best_of(reps, [&] {
      if (qfield::gcd_prs(ra, rb).degree() < degree / 2) std::abort();
    });
    raw += best_of(reps, [&] {
      fmpz_poly_t r;
      fmpz_poly_init(r);
      fmpz_poly_gcd(r, a.f.get(), b.f.get());
      fmpz_poly_clear(r);
    });
    inputs += std::string(k ? "," : "") + "[" + json_zx(a) + "," + json_zx(b) + "]";
  }
  // The format string supplies the bracket that closes `inputs`. The times are sums over the pairs
  // of each pair's best run.
  std::printf("{\"case\": \"univariate\", \"degree\": %d, \"count\": %d, \"ours_s\": %.9f, \"tower_s\": %.9f, "
              "\"flint_s\": %.9f, \"inputs\": %s]}\n",
              degree, count, ours, tower, raw, inputs.c_str());
}

void bivariate(std::mt19937_64& rng, int degree, int count, int reps) {
  double ours = 0, tower = 0, raw = 0;
  std::string inputs = "[";
  // One context serves both operands and the result, since FLINT polynomials can be combined only
  // under the same context.
  const FmpzMPolyCtxRef ctx = FmpzMPolyCtx::make(2);
  for (int k = 0; k < count; ++k) {
    const ZxyPoly g = random_zxy(rng, degree / 2);
    const ZxyPoly a = zxy_mul(g, random_zxy(rng, degree - degree / 2));
    const ZxyPoly b = zxy_mul(g, random_zxy(rng, degree - degree / 2));
    ours += best_of(reps, [&] {
      if (ZxyPoly::gcd(a, b).degree() < degree / 2) std::abort();
    });
    const UniRatFnPoly ta = to_tower(a), tb = to_tower(b);
    tower += best_of(reps, [&] {
      if (UniRatFnPoly::gcd(ta, tb).degree() < degree / 2) std::abort();
    });
    const FmpzMPoly fa = to_flint(a, ctx), fb = to_flint(b, ctx);
    raw += best_of(reps, [&] {
      fmpz_mpoly_t r;
      fmpz_mpoly_init(r, ctx->get());
      // FLINT returns zero when it could not compute the gcd, and such a run must not count as a
      // timing.
      if (!fmpz_mpoly_gcd(r, fa.get(), fb.get(), ctx->get())) std::abort();
      fmpz_mpoly_clear(r, ctx->get());
    });
    inputs += std::string(k ? "," : "") + "[" + json_zxy(a) + "," + json_zxy(b) + "]";
  }
  std::printf("{\"case\": \"bivariate\", \"degree\": %d, \"count\": %d, \"ours_s\": %.9f, \"tower_s\": %.9f, "
              "\"flint_s\": %.9f, \"inputs\": %s]}\n",
              degree, count, ours, tower, raw, inputs.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 5;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  // One generator runs through all the cases, so another `count` also changes the inputs of every
  // case after the first pair list.
  std::mt19937_64 rng(64103);
  for (int d : {20, 50, 100, 200}) univariate(rng, d, count, reps);
  for (int d : {20, 50, 100}) bivariate(rng, d, count, reps);
  return 0;
}
