// The stoppable rref of integer matrices (pieces with a stop test between
// them) against FLINT's fmpz_mat_rref, which it replaces on large inputs, in
// one run: tall sparse systems of small entries with a few dependent columns
// (the shape of a telescoping ansatz: thousands of rows, a few hundred
// unknowns), and dense square ones of small and large entries, full rank and
// rank-deficient. Prints the best of three times of each and the ratio
// (stoppable / FLINT, < 1 means the stoppable one is faster); never fails.
#include <flint/fmpz_mat.h>

#include <cstdio>
#include <random>
#include <tuple>
#include <utility>

#include "core/flint/rref.hpp"
#include "timing.hpp"

namespace {

using vantorel::flint::Fmpz;
using vantorel::flint::IntMatrix;

bool always() { return true; }

// m×n with `per_row` non-zero entries in −20…20 per row; the last `dependent`
// columns are sums of two earlier ones, so the rank is at most n − dependent.
void sparse_tall(IntMatrix& a, std::mt19937_64& rng, slong m, slong n, int per_row, slong dependent) {
  std::uniform_int_distribution<slong> col(0, n - dependent - 1), val(-20, 20);
  for (slong i = 0; i < m; ++i)
    for (int t = 0; t < per_row; ++t) fmpz_set_si(fmpz_mat_entry(a.get(), i, col(rng)), val(rng));
  for (slong d = 0; d < dependent; ++d) {
    const slong c = n - dependent + d, u = col(rng), v = col(rng);
    for (slong i = 0; i < m; ++i)
      fmpz_add(fmpz_mat_entry(a.get(), i, c), fmpz_mat_entry(a.get(), i, u), fmpz_mat_entry(a.get(), i, v));
  }
}

// n×n of `bits`-bit entries, with the last `dependent` rows sums of two
// earlier ones.
void dense_square(IntMatrix& a, std::mt19937_64& rng, slong n, int bits, slong dependent) {
  flint_rand_t state;
  flint_randinit(state);
  flint_randseed(state, rng(), rng());
  for (slong i = 0; i < n - dependent; ++i)
    for (slong j = 0; j < n; ++j) fmpz_randtest(fmpz_mat_entry(a.get(), i, j), state, bits);
  flint_randclear(state);
  std::uniform_int_distribution<slong> row(0, n - dependent - 1);
  for (slong d = n - dependent; d < n; ++d) {
    const slong u = row(rng), v = row(rng);
    for (slong j = 0; j < n; ++j)
      fmpz_add(fmpz_mat_entry(a.get(), d, j), fmpz_mat_entry(a.get(), u, j), fmpz_mat_entry(a.get(), v, j));
  }
}

void row(const char* name, const IntMatrix& a) {
  const slong m = fmpz_mat_nrows(a.get()), n = fmpz_mat_ncols(a.get());
  IntMatrix want(static_cast<std::size_t>(m), static_cast<std::size_t>(n)),
      got(static_cast<std::size_t>(m), static_cast<std::size_t>(n));
  Fmpz want_den, got_den;
  slong want_rank = 0;
  std::size_t got_rank = 0;
  const double flint_s = bench::best_of(3, [&] { want_rank = fmpz_mat_rref(want.get(), want_den.get(), a.get()); });
  const double ours_s = bench::best_of(3, [&] {
    got_rank = *vantorel::flint::rref_checked(got, got_den, a, &always);
  });
  // The same rational matrix: got·den_FLINT = FLINT's·den_ours.
  fmpz_mat_scalar_mul_fmpz(got.get(), got.get(), want_den.get());
  fmpz_mat_scalar_mul_fmpz(want.get(), want.get(), got_den.get());
  const bool same = want_rank == static_cast<slong>(got_rank) && fmpz_mat_equal(want.get(), got.get());
  std::printf("%-40s rank %4ld  flint %8.4fs  stoppable %8.4fs  ratio %5.2f%s\n", name, want_rank, flint_s, ours_s,
              ours_s / flint_s, same ? "" : "  (answers differ)");
}

}  // namespace

int main() {
  std::mt19937_64 rng(7);
  char name[64];
  for (auto [m, n] : {std::pair<slong, slong>{1000, 56}, {3000, 130}, {6300, 245}, {8000, 400}}) {
    IntMatrix a(static_cast<std::size_t>(m), static_cast<std::size_t>(n));
    sparse_tall(a, rng, m, n, 8, 3);
    std::snprintf(name, sizeof name, "sparse tall %ldx%ld, 3 dependent", m, n);
    row(name, a);
  }
  for (auto [n, bits, dep] : {std::tuple<slong, int, slong>{100, 10, 0}, {200, 10, 5}, {100, 100, 3}, {60, 400, 0}}) {
    IntMatrix a(static_cast<std::size_t>(n), static_cast<std::size_t>(n));
    dense_square(a, rng, n, bits, dep);
    std::snprintf(name, sizeof name, "dense %ldx%ld, %d bits, %ld dependent", n, n, bits, dep);
    row(name, a);
  }
}
