// S-polynomials and normal forms of GbPoly values; the normal form runs on
// the working polynomials of the engines.
#include "core/poly/groebner/reduce.hpp"


#include <algorithm>

#include "core/poly/groebner/work_poly.hpp"

namespace vantorel::reduce {

using groebner::Ring;
using groebner::WorkPoly;

// Builds S-polynomials directly in rational arithmetic, and computes remainders by converting to
// working polynomials, dividing, and converting back. The two functions share no state. In the
// second, one Ring serves all conversions, and the dividend's denominator is carried apart as a
// scale.
GbPoly s_polynomial(const GbPoly& f, const GbPoly& g, MonomialOrder order) {
  const auto lf = GbPoly::leading_term(f, order), lg = GbPoly::leading_term(g, order);
  if (!lf || !lg) return GbPoly{{}, f.n_vars};
  const std::size_t n = std::min(lf->first.size(), lg->first.size());
  GbPoly::Exponents u(n), v(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The maximum keeps both unsigned subtractions from wrapping: exponents (2,1) and (1,3) give l
    // = (2,3), u = (0,2) and v = (1,0).
    const std::uint32_t l = std::max(lf->first[i], lg->first[i]);
    u[i] = l - lf->first[i];
    v[i] = l - lg->first[i];
  }
  BigRat inv_f, inv_g;
  mpq_inv(inv_f.get(), lf->second.get());
  mpq_inv(inv_g.get(), lg->second.get());
  GbPoly out = GbPoly::add(GbPoly::mul(GbPoly::monomial(std::move(u), inv_f), f),
                           GbPoly::neg(GbPoly::mul(GbPoly::monomial(std::move(v), inv_g), g)));
  out.n_vars = f.n_vars;
  return out;
}

std::expected<GbPoly, BudgetExceeded> normal_form(const GbPoly& p, const std::vector<GbPoly>& divisors,
                                                  MonomialOrder order) {
  if (p.is_zero()) return GbPoly{{}, p.n_vars};
  const Ring ring(p.n_vars, order);
  static const WorkPoly kNever;  // stands for a divisor over another slot count
  std::vector<WorkPoly> work(divisors.size());
  // Skipped divisors keep their position, and work is sized beforehand so these pointers stay
  // valid.
  std::vector<const WorkPoly*> ptrs(divisors.size(), &kNever);
  for (std::size_t i = 0; i < divisors.size(); ++i) {
    if (divisors[i].n_vars != p.n_vars) continue;
    work[i] = groebner::to_work(divisors[i], ring).poly;
    ptrs[i] = &work[i];
  }
  auto scaled = groebner::to_work(p, ring);
  fmpq_t scale;
  fmpq_init(scale);
  // A denominator of 6 starts the scale at 1/6.
  fmpq_set_fmpz_frac(scale, flint::Fmpz(1).get(), scaled.den.get());
  auto r = groebner::normal_form(ring, std::move(scaled.poly), ptrs, scale);
  std::expected<GbPoly, BudgetExceeded> out =
      r ? std::expected<GbPoly, BudgetExceeded>(groebner::to_gbpoly(*r, ring, scale))
        : std::unexpected(r.error());
  // Cleared only after to_gbpoly has read it, on success and budget stop alike.
  fmpq_clear(scale);
  return out;
}

}  // namespace vantorel::reduce
