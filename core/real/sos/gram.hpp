#pragma once
// The diagonally dominant Gram search: p = Σ λ_g·q_g² with λ_g ≥ 0 found by
// one exact linear programme, where the q_g are short generators over a
// monomial basis: every basis monomial, and for every pair of basis
// monomials a·m_i ± b·m_j for a small table of positive (a, b). A
// diagonally dominant Gram matrix with a non-negative diagonal is such a
// combination, so this is the cheap first attempt at a sum of squares; a
// solution is an exact certificate at once.
//
// The programme has one column per generator, about m² of them for a basis
// of m monomials, so a basis whose generator count exceeds
// kMaxDdGenerators is not searched at all (DdStatus::TooLarge): the caller
// reports it as NOT SEARCHED rather than as an empty search.
#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

#include "core/real/sos/cert.hpp"
#include "core/real/sos/lp.hpp"
#include "core/real/sos/ratpoly.hpp"

namespace vantorel::sos {

// The most generators (LP columns) one diagonally dominant search takes on:
// a basis of 50 monomials with the plain (1, 1) pattern.
inline constexpr std::size_t kMaxDdGenerators = 2500;

// Every exponent vector with n slots and total degree ≤ d, in graded order
// (total degree, then key order). For n = 0 the single empty vector.
std::vector<Exponents> monomial_basis(std::size_t n, std::uint32_t d);
// The number of such vectors, C(n + d, d), saturating at SIZE_MAX.
std::size_t monomial_basis_size(std::size_t n, std::uint32_t d);
// The generator count of a basis of m monomials: m + 18·m(m−1)/2 with the
// full pattern table when that stays within 1,200, else m + m(m−1).
std::size_t dd_generator_count(std::size_t m);

enum class DdStatus : std::uint8_t { Found, None, TooLarge, Stopped };

struct DdResult {
  DdStatus status = DdStatus::None;
  std::vector<WeightedSquare> squares;  // Found: Σ σ·q² = p
  std::size_t basis_size = 0;
  std::size_t generators = 0;
};

// Over the full basis of degree ≤ d in p's variables.
DdResult dd_search(const RatPoly& p, std::uint32_t d);
// Over the given basis (the multiplier search passes a reduced one).
DdResult dd_search_over(const RatPoly& p, const std::vector<Exponents>& basis);

// The equality rows of p = Σ_j x_j·q_j compared coefficient by coefficient,
// over `columns` unknowns x_j: one row per monomial of p or of some q_j, in
// monomial order, p's coefficient on its right and q_j's in column j.
// `column(j)` gives q_j's (monomial, coefficient) pairs; a coefficient is a
// BigRat or an integer.
template <class Column>
LinearProgram coefficient_rows(const RatPoly& p, std::size_t columns, Column&& column) {
  std::map<Exponents, std::size_t> rows;
  for (const auto& [e, c] : p.terms()) rows.emplace(e, 0);
  for (std::size_t j = 0; j < columns; ++j)
    for (const auto& [e, c] : column(j)) rows.emplace(e, 0);
  std::size_t next = 0;
  for (auto& [e, i] : rows) i = next++;
  LinearProgram lp = LinearProgram::make(columns);
  lp.rows.resize(rows.size());
  for (const auto& [e, i] : rows) {
    lp.rows[i].coeffs.resize(columns);
    lp.rows[i].rhs = p.coeff(e);
  }
  for (std::size_t j = 0; j < columns; ++j)
    for (const auto& [e, c] : column(j)) {
      if constexpr (std::is_same_v<std::decay_t<decltype(c)>, BigRat>) lp.rows[rows.at(e)].coeffs[j] = c;
      else lp.rows[rows.at(e)].coeffs[j] = BigRat(c, 1);
    }
  return lp;
}

}  // namespace vantorel::sos
