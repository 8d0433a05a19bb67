#pragma once
// An nmod_poly that lives for one scope: the images modulo a word prime of
// the prime-by-prime routines over Q (gcd, inverse).
#include <flint/nmod_poly.h>

namespace vantorel::flint {

struct OwnedNmodPoly {
  explicit OwnedNmodPoly(mp_limb_t p) { nmod_poly_init(q, p); }
  ~OwnedNmodPoly() { nmod_poly_clear(q); }
  OwnedNmodPoly(const OwnedNmodPoly&) = delete;
  OwnedNmodPoly& operator=(const OwnedNmodPoly&) = delete;
  nmod_poly_t q;
};

}  // namespace vantorel::flint
