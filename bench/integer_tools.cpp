// Integer-tools benchmark driver: exact LLL (lll::lll_reduce_default) on
// random n x (n + 1) knapsack lattices (n = 20, 40, 60) against FLINT's
// fmpz_lll on the same bases. Prints one JSON object per lattice with the rows (so
// bench/integer_tools.py can time PARI on them) and both timings.
// Usage: bench_integer_tools [count]
#include <flint/fmpz_lll.h>
#include <flint/fmpz_mat.h>

#include <cstdio>
#include <random>

#include "core/lattice/lll.hpp"

#include "lll_rows.hpp"
#include "timing.hpp"

using namespace vantorel;
using bench::best_of;

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 3;
  std::mt19937_64 rng(20);
  for (int n : {20, 40, 60})
  for (int c = 0; c < count; ++c) {
    lll::Basis rows(n, lll::Row(n + 1));
    for (int i = 0; i < n; ++i) {
      rows[i][i] = BigInt(1);
      rows[i][n] = BigInt::from_u64(rng() >> 4);  // 60-bit knapsack weights
    }
    const double ours = best_of(3, [&] {
      auto r = lll::lll_reduce_default(rows);
      if (!r) std::abort();
    });
    fmpz_mat_t m;
    fmpz_mat_init(m, n, n + 1);
    fmpz_lll_t fl;
    fmpz_lll_context_init(fl, 0.75, 0.51, Z_BASIS, APPROX);
    const double flint = best_of(5, [&] {
      for (int i = 0; i < n; ++i)
        for (int j = 0; j <= n; ++j) fmpz_set_mpz(fmpz_mat_entry(m, i, j), rows[i][j].get());
      fmpz_lll(m, nullptr, fl);
    });
    fmpz_mat_clear(m);
    std::printf("{\"rows\": %s, \"n\": %d, \"ours\": %.6g, \"flint\": %.6g}\n", bench::rows_json(rows).c_str(), n,
                ours, flint);
  }
}
