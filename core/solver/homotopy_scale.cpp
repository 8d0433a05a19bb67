// Balancing a system before it is tracked, and counting its solutions
// exactly so that a result can be called complete.
#include <gmp.h>

#include <cmath>

#include "core/poly/groebner/basis.hpp"
#include "core/poly/groebner/fglm.hpp"
#include "core/solver/homotopy_system.hpp"

namespace vantorel::solver::homotopy {

// Also true when balance_coefficients could not solve for its shifts, since they then stay zero
// and the polynomials are unchanged.
bool Scaling::identity() const {
  for (long s : var_shift)
    if (s != 0) return false;
  for (long s : eq_shift)
    if (s != 0) return false;
  return true;
}

namespace {

// Mantissa and exponent are taken apart, so coefficients beyond the range of a double still work.
// For 12 = 0.75·2⁴ over 1 = 0.5·2¹ this gives −0.415 + 1 + 3 = 3.585. c must not be zero.
double log2_abs(const BigRat& c) {
  long en = 0, ed = 0;
  const double mn = mpz_get_d_2exp(&en, mpq_numref(c.get()));
  const double md = mpz_get_d_2exp(&ed, mpq_denref(c.get()));
  return std::log2(std::fabs(mn)) - std::log2(std::fabs(md)) + static_cast<double>(en - ed);
}

}  // namespace

// For x² − 2²⁰ the fit gives an equation shift of −20 and a variable shift of 10, and the result
// is x² − 1. A root x' of the balanced system stands for x_j = 2^(var_shift_j)·x'_j.
Scaling balance_coefficients(const std::vector<GbPoly>& polys) {
  const std::size_t n = polys.size();
  Scaling out;
  out.var_shift.assign(n, 0);
  out.eq_shift.assign(n, 0);
  // Unknowns (c_1 … c_n, d_1 … d_n): minimise Σ (c_i + e·d + log2|a|)² over
  // the terms a·x^e of equation i. A small ridge fixes the directions the
  // terms leave free (homogeneous equations).
  const std::size_t m = 2 * n;
  std::vector<double> a(m * m, 0.0), b(m, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (const auto& [exps, c] : polys[i].terms) {
      std::vector<double> row(m, 0.0);
      row[i] = 1.0;
      for (std::size_t j = 0; j < n && j < exps.size(); ++j) row[n + j] = exps[j];
      const double l = log2_abs(c);
      for (std::size_t r = 0; r < m; ++r) {
        // Accumulates the normal equations term by term, so the matrix stays 2n × 2n however many
        // terms there are.
        b[r] -= row[r] * l;
        for (std::size_t k = 0; k < m; ++k) a[r * m + k] += row[r] * row[k];
      }
    }
  for (std::size_t r = 0; r < m; ++r) a[r * m + r] += 1e-3;
  auto sol = solve_real_linear(std::move(a), std::move(b));
  if (sol)
    for (std::size_t k = 0; k < m; ++k) {
      const double v = (*sol)[k];
      // Whole exponents keep the scaling exact in rationals; an unusable value means no shift.
      const long s = std::isfinite(v) ? std::lround(std::clamp(v, -4000.0, 4000.0)) : 0;
      (k < n ? out.eq_shift[k] : out.var_shift[k - n]) = s;
    }
  for (std::size_t i = 0; i < n; ++i) {
    GbPoly p = polys[i];
    for (auto& [exps, c] : p.terms) {
      long shift = out.eq_shift[i];
      for (std::size_t j = 0; j < n && j < exps.size(); ++j) shift += out.var_shift[j] * static_cast<long>(exps[j]);
      // The bit count is unsigned, so a negative shift needs the division instead.
      if (shift > 0) mpq_mul_2exp(c.get(), c.get(), static_cast<mp_bitcnt_t>(shift));
      if (shift < 0) mpq_div_2exp(c.get(), c.get(), static_cast<mp_bitcnt_t>(-shift));
    }
    out.polys.push_back(std::move(p));
  }
  return out;
}

std::expected<std::optional<std::size_t>, BudgetExceeded> solution_count(const std::vector<GbPoly>& polys) {
  const std::size_t n = polys.size();
  auto basis = GroebnerBasis::compute_with_order(polys, MonomialOrder::GrevLex);
  if (!basis) return std::unexpected(basis.error());
  // A non-zero constant in the basis must be caught first, as it means zero solutions rather than
  // an unknown count.
  for (const GbPoly& g : basis->polys)
    if (g.terms.size() == 1 && g.terms.begin()->first == GbPoly::Exponents(g.terms.begin()->first.size(), 0))
      return std::optional<std::size_t>{0};  // the unit ideal: no solution
  if (!fglm::is_zero_dimensional(basis->polys, n)) return std::optional<std::size_t>{};
  auto normal = fglm::normal_set(basis->polys, n);
  if (!normal) return std::optional<std::size_t>{};
  // The monomials no leading term divides number the complex solutions with multiplicity: x² − 1,
  // y² − 1 leaves 1, x, y, xy, hence 4.
  return std::optional<std::size_t>{normal->size()};
}

}  // namespace vantorel::solver::homotopy
