// Univariate members of a basis: integer models and factors over Z.
#include "core/poly/groebner/univariate.hpp"
#include "core/flint/poly.hpp"

namespace vantorel::groebner {

// Constants and the zero polynomial pass too, since no term has a positive exponent in another
// slot.
bool only_in_slot(const GbPoly& p, std::size_t slot) {
  for (const auto& [e, c] : p.terms)
    for (std::size_t i = 0; i < e.size(); ++i)
      if (i != slot && e[i] != 0) return false;
  return true;
}

// Scales by the lcm of the denominators, then divides by the gcd of the results, so the
// coefficients end up coprime integers with their signs kept: 2/3, 4/5 has lcm 15, becomes 10, 12
// and then 5, 6. Empty or all-zero input gives nullopt.
std::optional<UniPoly> integer_model(const std::vector<BigRat>& coeffs) {
  std::size_t len = coeffs.size();
  while (len > 0 && coeffs[len - 1].sign() == 0) --len;
  if (len == 0) return std::nullopt;
  BigInt l(1);
  for (std::size_t k = 0; k < len; ++k) mpz_lcm(l.get(), l.get(), mpq_denref(coeffs[k].get()));
  std::vector<BigInt> ints(len);
  // Zero is the neutral start, as gcd(0, x) = |x|; the non-zero top coefficient makes the final g
  // positive.
  BigInt g(0);
  for (std::size_t k = 0; k < len; ++k) {
    mpz_divexact(ints[k].get(), l.get(), mpq_denref(coeffs[k].get()));
    mpz_mul(ints[k].get(), ints[k].get(), mpq_numref(coeffs[k].get()));
    mpz_gcd(g.get(), g.get(), ints[k].get());
  }
  if (mpz_cmp_ui(g.get(), 1) > 0)
    for (BigInt& z : ints) mpz_divexact(z.get(), z.get(), g.get());
  return UniPoly(FmpzPoly::from_integers(ints), ExprId{});
}

// Exponents outside `slot` are ignored, so terms that differ only there would overwrite each
// other: p must satisfy only_in_slot.
std::optional<UniPoly> integer_model(const GbPoly& p, std::size_t slot) {
  std::uint32_t deg = 0;
  for (const auto& [e, c] : p.terms)
    if (slot < e.size()) deg = std::max(deg, e[slot]);
  std::vector<BigRat> coeffs(static_cast<std::size_t>(deg) + 1);
  for (const auto& [e, c] : p.terms) coeffs[slot < e.size() ? e[slot] : 0] = c;
  return integer_model(coeffs);
}

// `slot` must be below n_vars, as it indexes the exponent vector.
GbPoly univariate_to_gbpoly(const UniPoly& f, std::size_t slot, std::uint64_t n_vars, MonomialOrder order) {
  GbPoly out{{}, n_vars};
  const std::vector<BigInt> c = f.coefficients();
  for (std::size_t j = 0; j < c.size(); ++j) {
    if (c[j].is_zero()) continue;
    GbPoly::Exponents e(n_vars, 0);
    e[slot] = static_cast<std::uint32_t>(j);
    BigRat q;
    mpq_set_z(q.get(), c[j].get());
    out.terms.emplace(std::move(e), std::move(q));
  }
  return GbPoly::make_monic(out, order);
}

std::expected<UnivariateFactors, FactorError> split_univariate(const GbPoly& p, std::size_t slot,
                                                               std::uint64_t n_vars) {
  auto model = integer_model(p, slot);
  if (!model) return std::unexpected(FactorError::ZeroPolynomial);
  auto f = model->factor_z();
  if (!f) return std::unexpected(f.error());
  UnivariateFactors out;
  // Constant factors are units over the rationals and are dropped, so a non-zero constant p yields
  // an empty list. With one variable every monomial order picks the same leading term, so Lex
  // serves for any caller.
  for (const auto& [factor, e] : f->factors)
    if (factor.degree() >= 1) out.emplace_back(univariate_to_gbpoly(factor, slot, n_vars, MonomialOrder::Lex), e);
  return out;
}

}  // namespace vantorel::groebner
