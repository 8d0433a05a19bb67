// Resultant benchmark: resultant::resultant (expression in, expression out)
// on random dense bivariate pairs of total degree 10, against the raw
// fmpz_mpoly_resultant call on the same polynomials. Prints one JSON object
// with the inputs (so bench/cancel.py can time the Python function and SymPy
// on them) and both timings.
#include <flint/fmpz_mpoly.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/kernel/pool.hpp"
#include "core/poly/poly.hpp"

#include "timing.hpp"

using namespace vantorel;
using bench::best_of;

namespace {


// Fills every monomial with a + b up to degree, so degree 10 gives 11 + 10 + ... + 1 = 66 terms.
MultiPoly dense_bivariate(std::mt19937_64& rng, const IdList& vars, std::uint32_t degree) {
  std::uniform_int_distribution<int> coeff(-20, 20);
  MultiPoly p{vars, {}};
  for (std::uint32_t a = 0; a <= degree; ++a)
    for (std::uint32_t b = 0; a + b <= degree; ++b) {
      int v = coeff(rng);
      // A zero draw becomes 1, which keeps the polynomial dense and leaves no zero coefficient
      // stored.
      if (v == 0) v = 1;
      // Keys carry no trailing zeros: {3, 0} is stored as {3}, {0, 3} stays whole, and the
      // constant term has the empty key.
      Exponents key{a, b};
      while (!key.empty() && key.back() == 0) key.pop_back();
      p.terms.emplace(std::move(key), BigInt(v));
    }
  return p;
}

// Writes each term as [[a,b],c], restoring the trimmed exponents as 0, so the key {3} with
// coefficient 5 becomes [[3,0],5].
std::string json_terms(const TermMap& terms) {
  std::string out = "[";
  for (const auto& [key, c] : terms) {
    out += out.size() > 1 ? ",[[" : "[[";
    out += std::to_string(key.size() > 0 ? key[0] : 0) + "," + std::to_string(key.size() > 1 ? key[1] : 0);
    out += "]," + c.to_string() + "]";
  }
  return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  // The fixed seed repeats the same pairs on each run, and a larger count only appends pairs to
  // them.
  std::mt19937_64 rng(2114);
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  const IdList vars{x, y};
  // The matching closing bracket is in the printf format at the end, so a count of 0 still prints
  // an empty array.
  std::string inputs = "[";
  double ours = 0, raw = 0;
  for (int k = 0; k < count; ++k) {
    const MultiPoly a = dense_bivariate(rng, vars, 10), b = dense_bivariate(rng, vars, 10);
    const ExprId ea = a.to_expr(pool), eb = b.to_expr(pool);
    // Adds one figure per pair, so the printed time is a total over count pairs, not a mean. The
    // expressions are built before the clock starts.
    ours += best_of(reps, [&] {
      if (!resultant::resultant(ea, eb, x, pool)) std::abort();
    });
    auto ctx = FmpzMPolyCtx::make(2);
    const FmpzMPoly fa = FmpzMPoly::from_terms(a.terms, ctx), fb = FmpzMPoly::from_terms(b.terms, ctx);
    raw += best_of(reps, [&] {
      // Initialised and cleared inside the timed call, so each repeat starts from an empty result
      // and pays for its allocation.
      fmpz_mpoly_t r;
      fmpz_mpoly_init(r, ctx->get());
      // Variable 0 corresponds to x, the first entry of vars, so both sides eliminate the same
      // variable.
      if (!fmpz_mpoly_resultant(r, fa.get(), fb.get(), 0, ctx->get())) std::abort();
      fmpz_mpoly_clear(r, ctx->get());
    });
    inputs += std::string(k ? "," : "") + "[" + json_terms(a.terms) + "," + json_terms(b.terms) + "]";
  }
  std::printf("{\"case\": \"resultant\", \"count\": %d, \"degree\": 10, \"ours_s\": %.6f, \"flint_s\": %.6f, "
              "\"inputs\": %s]}\n",
              count, ours, raw, inputs.c_str());
  return 0;
}
