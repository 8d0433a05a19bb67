// The gcd over Q by images modulo word primes.
//
// Over Z, with A and B the primitive numerators of a and b and G their
// primitive gcd: for a prime p that divides neither leading coefficient,
// G mod p divides gcd(A mod p, B mod p) and keeps its degree (lc G divides
// lc A), so every such image has degree at least deg G. The images of the
// least degree seen are scaled to the leading coefficient gcd(lc A, lc B)
// (a multiple of lc G, so the scaled G has integer coefficients) and joined
// by CRT; once a new image no longer moves the result, its primitive part H
// is tried. If H divides A and B exactly, H divides G, and deg H (the
// degree of an image) is at least deg G: H is G up to sign. An unlucky
// prime or a premature candidate thus costs time, never the answer.
#include "core/flint/qpoly_gcd.hpp"

#include <flint/fmpz_poly.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include "core/flint/integer.hpp"
#include "core/flint/nmod_poly_owned.hpp"
#include "core/flint/poly.hpp"

namespace vantorel::flint {
// Named: the sources of a module may be compiled as one unit.
namespace qgcd {

// Below this size (coefficients times their bits, both inputs) FLINT's own
// gcd answers in well under a millisecond to a few: no stop is needed.
inline constexpr std::int64_t kDirectBits = std::int64_t{1} << 17;

using ModPoly = OwnedNmodPoly;

std::int64_t size_bits(const FmpqPoly& a) {
  const slong len = fmpq_poly_length(a.get());
  if (len == 0) return 0;
  return len * (1 + std::abs(_fmpz_vec_max_bits(a.get()->coeffs, len)));
}

FmpqPoly monic_of(const FmpzPoly& h) {
  FmpqPoly out;
  fmpq_poly_set_fmpz_poly(out.get(), h.get());
  fmpq_poly_make_monic(out.get(), out.get());
  return out;
}

FmpqPoly one() {
  FmpqPoly out;
  fmpq_poly_set_ui(out.get(), 1);
  return out;
}

}  // namespace qgcd

std::optional<FmpqPoly> gcd_modular(const FmpqPoly& a, const FmpqPoly& b, bool (*keep_going)()) {
  if (a.is_zero() || b.is_zero()) {
    FmpqPoly out(a.is_zero() ? b : a);
    if (!out.is_zero()) fmpq_poly_make_monic(out.get(), out.get());
    return out;
  }
  if (a.degree() == 0 || b.degree() == 0) return qgcd::one();
  FmpzPoly A, B, T, H, Q;
  fmpq_poly_get_numerator(A.get(), a.get());
  fmpq_poly_get_numerator(B.get(), b.get());
  fmpz_poly_primitive_part(A.get(), A.get());
  fmpz_poly_primitive_part(B.get(), B.get());
  Fmpz lead;
  fmpz_gcd(lead.get(), fmpz_poly_lead(A.get()), fmpz_poly_lead(B.get()));
  Fmpz P(1);
  slong best = -1;  // the degree of the images joined in T
  int joined = 0, next_check = 1;
  mp_limb_t p = UWORD(1) << 62;
  while (true) {
    if (!keep_going()) return std::nullopt;
    p = n_nextprime(p, 1);
    qgcd::ModPoly Ap(p), Bp(p), Gp(p), Tp(p);
    fmpz_poly_get_nmod_poly(Ap.q, A.get());
    fmpz_poly_get_nmod_poly(Bp.q, B.get());
    // p divides a leading coefficient: its image says nothing of deg G.
    if (nmod_poly_degree(Ap.q) != A.degree() || nmod_poly_degree(Bp.q) != B.degree()) continue;
    nmod_poly_gcd(Gp.q, Ap.q, Bp.q);
    const slong d = nmod_poly_degree(Gp.q);
    if (d == 0) return qgcd::one();
    if (best >= 0 && d > best) continue;  // an unlucky prime
    nmod_poly_scalar_mul_nmod(Gp.q, Gp.q, fmpz_fdiv_ui(lead.get(), p));
    if (best < 0 || d < best) {  // every earlier image was unlucky
      best = d;
      fmpz_poly_set_nmod_poly(T.get(), Gp.q);
      fmpz_set_ui(P.get(), p);
      joined = 1;
      next_check = 1;
      continue;
    }
    fmpz_poly_get_nmod_poly(Tp.q, T.get());
    const bool settled = nmod_poly_equal(Tp.q, Gp.q) != 0;
    if (!settled) fmpz_poly_CRT_ui(T.get(), T.get(), P.get(), Gp.q, 1);
    fmpz_mul_ui(P.get(), P.get(), p);
    ++joined;
    if (!settled || joined < next_check) continue;
    // A failed trial (the images agreed by chance) is repeated only after
    // the modulus has grown by half again, so trials stay a small share.
    next_check = joined + joined / 2 + 1;
    if (!keep_going()) return std::nullopt;
    fmpz_poly_primitive_part(H.get(), T.get());
    if (!fmpz_poly_divides(Q.get(), A.get(), H.get())) continue;
    if (!keep_going()) return std::nullopt;
    if (!fmpz_poly_divides(Q.get(), B.get(), H.get())) continue;
    return qgcd::monic_of(H);
  }
}

std::optional<FmpqPoly> gcd_checked(const FmpqPoly& a, const FmpqPoly& b, bool (*keep_going)()) {
  if (qgcd::size_bits(a) + qgcd::size_bits(b) <= qgcd::kDirectBits) return FmpqPoly::gcd(a, b);
  if (!keep_going()) return std::nullopt;
  return gcd_modular(a, b, keep_going);
}

}  // namespace vantorel::flint
