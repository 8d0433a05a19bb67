// Complex root isolation through Arb.
#include "core/flint/complex_roots.hpp"

#include <acb.h>
#include <arb_fmpz_poly.h>
#include <flint/fmpz_poly.h>

#include <algorithm>

namespace vantorel::flint {

namespace {

// The exact midpoint of an arb (at the precision it needs) and its radius
// rounded upward.
void export_arb(const arb_t a, BigFloat& mid, BigFloat& rad) {
  const slong bits = std::max<slong>(arf_bits(arb_midref(a)), 2);
  mid = BigFloat(static_cast<std::uint32_t>(bits));
  arf_get_mpfr(mid.get(), arb_midref(a), MPFR_RNDN);  // exact at `bits`
  arf_t r;
  arf_init(r);
  arf_set_mag(r, arb_radref(a));
  rad = BigFloat(64);
  arf_get_mpfr(rad.get(), r, MPFR_RNDU);
  arf_clear(r);
}

}  // namespace

std::optional<std::vector<RootEnclosure>> complex_root_enclosures(const std::vector<BigInt>& coeffs,
                                                                  std::uint32_t prec) {
  fmpz_poly_t p;
  fmpz_poly_init(p);
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    fmpz_t c;
    fmpz_init(c);
    fmpz_set_mpz(c, coeffs[i].get());
    fmpz_poly_set_coeff_fmpz(p, static_cast<slong>(i), c);
    fmpz_clear(c);
  }
  const slong degree = fmpz_poly_degree(p);
  std::optional<std::vector<RootEnclosure>> out;
  fmpz_poly_t d, g;
  fmpz_poly_init(d);
  fmpz_poly_init(g);
  fmpz_poly_derivative(d, p);
  fmpz_poly_gcd(g, p, d);
  // Arb's isolation needs distinct roots; it raises the precision itself
  // until every root is isolated to the target.
  if (degree >= 1 && fmpz_poly_degree(g) == 0) {
    acb_ptr roots = _acb_vec_init(degree);
    arb_fmpz_poly_complex_roots(roots, p, 0, static_cast<slong>(prec) + 16);
    out.emplace();
    out->reserve(static_cast<std::size_t>(degree));
    for (slong i = 0; i < degree; ++i) {
      RootEnclosure r{BigFloat(2), BigFloat(2), BigFloat(2), BigFloat(2)};
      export_arb(acb_realref(roots + i), r.re_mid, r.re_rad);
      export_arb(acb_imagref(roots + i), r.im_mid, r.im_rad);
      out->push_back(std::move(r));
    }
    _acb_vec_clear(roots, degree);
  }
  fmpz_poly_clear(g);
  fmpz_poly_clear(d);
  fmpz_poly_clear(p);
  return out;
}

}  // namespace vantorel::flint
