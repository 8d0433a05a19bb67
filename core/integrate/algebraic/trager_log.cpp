// Trager's criterion for the logarithmic part: with the residues ρ_i written
// in a Q-basis b_1 … b_m of the space they span, ρ_i = Σ_j c_ij·b_j, an
// elementary logarithmic part exists only if every component divisor
// D_j = Σ_i c_ij·[place_i] is torsion. The basis comes from the reduced row
// echelon form of the residue coordinates; each component is scaled to an
// integral divisor and handed to the torsion test.
#include <numeric>

#include "core/integrate/algebraic/jacobian.hpp"

namespace vantorel::trager_log {

Verdict log_part(std::uint64_t k, const QPoly& P, std::span<const residues::PlaceResidue> rational,
                 std::span<const ResidueVector> rational_vectors,
                 std::span<const jacobian_torsion::AlgebraicPlace> algebraic,
                 std::span<const ResidueVector> algebraic_vectors, std::uint64_t n) {
  if (rational.size() != rational_vectors.size() || algebraic.size() != algebraic_vectors.size())
    return {2, 0};
  std::vector<ResidueVector> rows;
  for (const auto& v : rational_vectors) rows.push_back(v);
  for (const auto& v : algebraic_vectors) rows.push_back(v);
  if (rows.empty()) return {2, 1};
  for (auto& r : rows) r.resize(n);
  const std::vector<ResidueVector> original = rows;

  // Reduced row echelon form; the pivot columns index the basis.
  std::vector<std::size_t> pivots;
  std::size_t l = 0;
  for (std::size_t t = 0; t < n && l < rows.size(); ++t) {
    std::size_t i = l;
    while (i < rows.size() && rows[i][t].sign() == 0) ++i;
    if (i == rows.size()) continue;
    std::swap(rows[i], rows[l]);
    const BigRat inv = BigRat(BigInt(1), BigInt(1)) / rows[l][t];
    for (auto& e : rows[l]) e = e * inv;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r == l || rows[r][t].sign() == 0) continue;
      const BigRat f = rows[r][t];
      for (std::size_t u = 0; u < n; ++u) rows[r][u] = rows[r][u] - f * rows[l][u];
    }
    pivots.push_back(t);
    ++l;
  }
  if (pivots.empty()) return {0, 1};

  std::uint64_t order = 1;
  for (const std::size_t p : pivots) {
    BigInt D(1);
    for (const auto& row : original) mpz_lcm(D.get(), D.get(), mpq_denref(row[p].get()));
    const BigRat Dq(D, BigInt(1));
    std::vector<residues::PlaceResidue> places(rational.begin(), rational.end());
    for (std::size_t i = 0; i < places.size(); ++i) places[i].residue = original[i][p] * Dq;
    std::vector<jacobian_torsion::AlgebraicPlace> alg(algebraic.begin(), algebraic.end());
    for (std::size_t i = 0; i < alg.size(); ++i) alg[i].multiplicity = (original[rational.size() + i][p] * Dq).num();
    const auto v = jacobian_torsion::torsion_order(k, P, places, alg);
    if (std::holds_alternative<find_order::NonTorsion>(v)) return {1, 1};
    if (std::holds_alternative<find_order::Undecided>(v)) return {2, 1};
    const std::uint64_t o = std::get<find_order::Torsion>(v).order;
    order = order == 0 || o == 0 ? 0 : std::lcm(order, o);
    if (order >= std::uint64_t{1} << 32) return {2, 1};
  }
  return {0, static_cast<std::uint32_t>(order)};
}

}  // namespace vantorel::trager_log
