#include "core/flint/lattice.hpp"

#include <flint/fmpz_lll.h>
#include <flint/fmpz_mat.h>
#include <flint/nmod_mat.h>

namespace vantorel::flint {

namespace {

// FLINT's double-precision loop with early size reductions, made for
// knapsack-type bases (the common input; a third faster than fmpz_lll on
// them from 30 rows) and on other bases slower than the plain double loop
// by a few percent but still faster than fmpz_lll, which adds checks of its
// own before and after that the exact loop after this one makes anyway. It removes trailing
// rows whose squared Gram–Schmidt length passes a bound; the bound here
// passes every such length (none exceeds the largest squared row length of
// the input, and LLL never raises the largest), so every row stays. Where
// the doubles fail, fmpz_lll goes on from the rows as they are.
void reduce_independent(fmpz_mat_t m, const fmpz_lll_t context) {
  const slong bits = FLINT_ABS(fmpz_mat_max_bits(m));
  fmpz_t bound;
  fmpz_init(bound);
  fmpz_one(bound);
  fmpz_mul_2exp(bound, bound, static_cast<flint_bitcnt_t>(2 * bits + FLINT_BIT_COUNT(m->c) + 8));
  const int kept = fmpz_lll_d_with_removal_knapsack(m, nullptr, bound, context);
  fmpz_clear(bound);
  if (kept != m->r) fmpz_lll(m, nullptr, context);
}

}  // namespace

bool float_lll(std::vector<std::vector<BigInt>>& rows, double delta, double eta, bool dependent_too) {
  const slong n = static_cast<slong>(rows.size()), d = rows.empty() ? 0 : static_cast<slong>(rows.front().size());
  if (n == 0 || d == 0) return false;
  // Full rank modulo p implies full rank over the integers.
  constexpr mp_limb_t kPrime = 4611686018427387847ULL;  // the largest prime below 2^62
  nmod_mat_t image;
  nmod_mat_init(image, n, d, kPrime);
  for (slong i = 0; i < n && n <= d; ++i)
    for (slong j = 0; j < d; ++j) {
      mp_limb_t r = mpz_fdiv_ui(rows[i][j].get(), kPrime);
      nmod_mat_entry(image, i, j) = r;
    }
  // Any n > d rows are dependent; the rank modulo p tells for the others.
  const slong rank = n > d ? 0 : nmod_mat_rank(image);
  nmod_mat_clear(image);
  const bool independent = rank == n;
  if (!independent && !dependent_too) return false;

  fmpz_mat_t m;
  fmpz_mat_init(m, n, d);
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < d; ++j) fmpz_set_mpz(fmpz_mat_entry(m, i, j), rows[i][j].get());
  fmpz_lll_t context;
  fmpz_lll_context_init(context, delta, eta, Z_BASIS, APPROX);
  // fmpz_lll's closing check divides by the zero Gram–Schmidt lengths of
  // dependent rows, so those go to its floating-point loop alone, which
  // moves the vectors it brings to zero to the front. Its status is not
  // needed: whatever it reports, its steps were unimodular, and the exact
  // loop after it decides what is reduced.
  if (independent) reduce_independent(m, context);
  else fmpz_lll_d_heuristic(m, nullptr, context);
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < d; ++j) fmpz_get_mpz(rows[i][j].get(), fmpz_mat_entry(m, i, j));
  fmpz_mat_clear(m);
  return true;
}

}  // namespace vantorel::flint
