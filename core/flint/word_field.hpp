#pragma once
// Arithmetic modulo a word-size prime with FLINT's precomputed inverse.
#include <flint/fmpz.h>
#include <flint/ulong_extras.h>

namespace vantorel::flint {

struct WordField {
  explicit WordField(ulong prime) : p(prime), pinv(n_preinvert_limb(prime)) {}
  ulong mul(ulong a, ulong b) const { return n_mulmod2_preinv(a, b, p, pinv); }
  ulong sub(ulong a, ulong b) const { return n_submod(a, b, p); }
  ulong inv(ulong a) const { return n_invmod(a, p); }
  // The residue of an integer.
  ulong of(const fmpz_t a) const { return fmpz_fdiv_ui(a, p); }
  ulong p, pinv;
};

// The least prime above n (proved).
inline ulong next_prime(ulong n) { return n_nextprime(n, 1); }

}  // namespace vantorel::flint
