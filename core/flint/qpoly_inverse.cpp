// a⁻¹ mod m over Q by images modulo word primes: each image is a small
// nmod_poly inversion, the images are joined by CRT, and the candidate read
// off by rational reconstruction is accepted only after a·t ≡ 1 (mod m) is
// checked exactly, so an unlucky prime can cost time but never the answer.
#include "core/flint/qpoly_inverse.hpp"

#include "core/flint/integer.hpp"
#include "core/flint/nmod_poly_owned.hpp"
#include "core/flint/poly.hpp"

#include <flint/fmpq.h>
#include <flint/fmpz_poly.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

namespace vantorel::flint {
namespace {

using ModPoly = OwnedNmodPoly;

// The candidate with coefficients T_i/P reconstructed as fractions, through
// one growing common denominator (later coefficients then reconstruct with
// small denominators); nothing when a coefficient has no reconstruction.
std::optional<FmpqPoly> reconstruct(const fmpz_poly_t T, const fmpz_t P) {
  FmpqPoly out;
  Fmpz den(1), c;
  fmpq_t r;
  fmpq_init(r);
  bool ok = true;
  for (slong i = 0; i < fmpz_poly_length(T) && ok; ++i) {
    fmpz_poly_get_coeff_fmpz(c.get(), T, i);
    fmpz_mul(c.get(), c.get(), den.get());
    fmpz_mod(c.get(), c.get(), P);
    ok = fmpq_reconstruct_fmpz(r, c.get(), P) != 0;
    if (!ok) break;
    // c·den ≡ n/d, so the coefficient is n/(d·den).
    fmpz_mul(den.get(), den.get(), fmpq_denref(r));
    fmpz_set(fmpq_denref(r), den.get());
    fmpq_canonicalise(r);
    fmpq_poly_set_coeff_fmpq(out.get(), i, r);
  }
  fmpq_clear(r);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

InverseResult inverse_mod(const FmpqPoly& a_in, const FmpqPoly& m, bool (*keep_going)()) {
  InverseResult res{InverseStatus::stopped, {}};
  const FmpqPoly a = FmpqPoly::rem(a_in, m);
  if (a.is_zero()) return {InverseStatus::not_invertible, {}};
  if (a.degree() == 0) {
    fmpq_poly_inv(res.inverse.get(), a.get());
    return {InverseStatus::found, std::move(res.inverse)};
  }
  // a = A/da and m = M/dm: the inverse of a modulo m is da·(A⁻¹ mod M).
  FmpzPoly A, M, T;
  fmpq_poly_get_numerator(A.get(), a.get());
  fmpq_poly_get_numerator(M.get(), m.get());
  Fmpz P(1);
  mp_limb_t p = UWORD(1) << 62;
  int images = 0, failures = 0, next_try = 1;
  while (true) {
    if (!keep_going()) return res;
    p = n_nextprime(p, 1);
    ModPoly Ap(p), Mp(p), Tp(p);
    fmpz_poly_get_nmod_poly(Mp.q, M.get());
    if (nmod_poly_degree(Mp.q) != fmpz_poly_degree(M.get())) continue;  // p divides the leading coefficient
    fmpz_poly_get_nmod_poly(Ap.q, A.get());
    nmod_poly_rem(Ap.q, Ap.q, Mp.q);
    if (nmod_poly_is_zero(Ap.q) || !nmod_poly_invmod(Tp.q, Ap.q, Mp.q)) {
      // Either p divides the resultant or a and m share a factor: the
      // latter shows on every prime, so a run of failures asks the gcd.
      if (++failures % 4 == 0) {
        if (!keep_going()) return res;
        if (FmpqPoly::gcd(a, m).degree() > 0) return {InverseStatus::not_invertible, {}};
      }
      continue;
    }
    if (images == 0)
      fmpz_poly_set_nmod_poly_unsigned(T.get(), Tp.q);
    else
      fmpz_poly_CRT_ui(T.get(), T.get(), P.get(), Tp.q, 0);
    fmpz_mul_ui(P.get(), P.get(), p);
    if (++images < next_try) continue;
    next_try = images + images / 4 + 1;
    if (!keep_going()) return res;
    auto t = reconstruct(T.get(), P.get());
    if (!t) continue;
    fmpq_poly_scalar_mul_fmpz(t->get(), t->get(), fmpq_poly_denref(a.get()));
    if (!keep_going()) return res;
    const FmpqPoly at = FmpqPoly::mul(a, *t);
    if (!keep_going()) return res;
    const FmpqPoly check = FmpqPoly::rem(at, m);
    if (check.degree() == 0 && fmpq_poly_is_one(check.get())) return {InverseStatus::found, std::move(*t)};
  }
}

}  // namespace vantorel::flint
