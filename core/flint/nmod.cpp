/*
 * Factors a polynomial given as residues modulo a prime by building it in FLINT, running
 * nmod_poly_factor and copying each factor into plain vectors. Primality is tested before any
 * FLINT object exists. The local owner types clear their FLINT objects on every return.
 */
#include "core/flint/nmod.hpp"

#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include "core/common/panic.hpp"

namespace vantorel::flint {

bool is_prime_u64(std::uint64_t p) { return n_is_prime(p) != 0; }

std::vector<NmodFactor> factor_mod_prime(std::span<const std::uint64_t> residues, std::uint64_t p) {
  if (!is_prime_u64(p)) panic("factor_mod_prime: the modulus must be prime");
  struct Poly {
    nmod_poly_t v;
    explicit Poly(std::uint64_t m) { nmod_poly_init(v, m); }
    ~Poly() { nmod_poly_clear(v); }
  };
  struct Factors {
    nmod_poly_factor_t v;
    Factors() { nmod_poly_factor_init(v); }
    ~Factors() { nmod_poly_factor_clear(v); }
  };
  Poly f(p);
  for (std::size_t i = 0; i < residues.size(); ++i)
    nmod_poly_set_coeff_ui(f.v, static_cast<slong>(i), residues[i]);
  // Zero residues at the top do not raise the degree, so {3, 0, 0} modulo 5 counts as a constant.
  std::vector<NmodFactor> out;
  // FLINT's factorisation of a constant (or zero) polynomial is empty; it
  // would still divide by the leading coefficient of zero, so skip it.
  if (nmod_poly_degree(f.v) < 1) return out;
  Factors fac;
  nmod_poly_factor(fac.v, f.v);
  out.reserve(static_cast<std::size_t>(fac.v->num));
  for (slong i = 0; i < fac.v->num; ++i) {
    Poly g(p);
    nmod_poly_factor_get_poly(g.v, fac.v, i);
    NmodFactor nf;
    const slong deg = nmod_poly_degree(g.v);
    nf.coefficients.reserve(static_cast<std::size_t>(deg + 1));
    // With residues {1, 2, 1} modulo 5 the result is one factor, {1, 1} with multiplicity 2.
    for (slong k = 0; k <= deg; ++k) nf.coefficients.push_back(nmod_poly_get_coeff_ui(g.v, k));
    nf.multiplicity = static_cast<std::uint64_t>(fac.v->exp[i]);
    out.push_back(std::move(nf));
  }
  return out;
}

}  // namespace vantorel::flint
