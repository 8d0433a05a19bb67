#pragma once
// The elliptic-curve method of factor_integer: Montgomery curves in
// Suyama's family, x-only arithmetic on numbers in Montgomery form of a few
// machine words, stage 1 by Montgomery's ladder and stage 2 by baby steps
// and giant steps.
#include <flint/flint.h>
#include <flint/fmpz.h>

namespace vantorel::flint {

// Tries up to `curves` curves with stage-1 bound b1 and stage-2 bound b2 on
// the odd n > 1; true with a proper factor of n in f when one was found.
// Curves are drawn from `state`.
bool ecm_split(fmpz_t f, const fmpz_t n, unsigned long curves, unsigned long b1, unsigned long b2,
               flint_rand_t state);

}  // namespace vantorel::flint
