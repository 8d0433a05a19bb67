/*
 * Looks for p as a non-negative combination of squares of one- and two-term polynomials, decided
 * by one exact linear programme. A monomial basis is built, its generators are listed and squared,
 * and matching the coefficients of p gives the rows; the positive entries of an optimal solution
 * become the weighted squares. The generator count is worked out from the basis size before
 * anything large is built, so the counting and the listing must follow the same rule.
 */
#include "core/real/sos/gram.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "core/real/sos/lp.hpp"

namespace vantorel::sos {
namespace {

struct Pattern {
  long a, b;
};
// Nine entries with two signs each give the 18 generators per pair of monomials that the counts
// assume, so table and factor must change together. (1, 1) must stay first, as the reduced table
// uses only that entry.
constexpr Pattern kPatterns[] = {{1, 1}, {1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 3}, {3, 2}, {1, 4}, {4, 1}};
constexpr std::size_t kFullTableCeiling = 1200;

struct Entry {
  std::size_t k;
  long w;
};
using Generator = std::vector<Entry>;

std::uint32_t degree_of(const Exponents& e) {
  std::uint32_t t = 0;
  for (std::uint32_t x : e) t += x;
  return t;
}

// cur is shared scratch: each level appends one exponent and removes it again, and left is the
// degree still to spend.
void enumerate(std::size_t n, std::uint32_t left, Exponents& cur, std::vector<Exponents>& out) {
  if (cur.size() == n) {
    out.push_back(cur);
    return;
  }
  for (std::uint32_t x = 0; x <= left; ++x) {
    cur.push_back(x);
    enumerate(n, left - x, cur, out);
    cur.pop_back();
  }
}

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::size_t saturating_mul(std::size_t a, std::size_t b) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return std::numeric_limits<std::size_t>::max();
  return a * b;
}

std::vector<Generator> generators_of(std::size_t m) {
  std::vector<Generator> gens;
  for (std::size_t i = 0; i < m; ++i) gens.push_back({{i, 1}});
  const std::size_t pairs = m * (m - (m > 0 ? 1 : 0)) / 2;
  // A basis of 12 gives 12 + 18·66 = 1200 and keeps the full table; 13 would give 1417 and falls
  // back to 13 + 2·78 = 169.
  const bool full = m + 18 * pairs < kFullTableCeiling + 1;
  const std::size_t patterns = full ? std::size(kPatterns) : 1;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j)
      for (std::size_t t = 0; t < patterns; ++t) {
        gens.push_back({{i, kPatterns[t].a}, {j, kPatterns[t].b}});
        // q and −q have the same square, so varying the sign of the second term alone covers every
        // sign choice.
        gens.push_back({{i, kPatterns[t].a}, {j, -kPatterns[t].b}});
      }
  return gens;
}

}  // namespace

std::vector<Exponents> monomial_basis(std::size_t n, std::uint32_t d) {
  std::vector<Exponents> out;
  Exponents cur;
  enumerate(n, d, cur, out);
  std::stable_sort(out.begin(), out.end(), [](const Exponents& a, const Exponents& b) {
    const std::uint32_t da = degree_of(a), db = degree_of(b);
    if (da != db) return da < db;
    return a < b;
  });
  return out;
}

std::size_t monomial_basis_size(std::size_t n, std::uint32_t d) {
  // C(n + d, d) built as Π_{i=1..d} (n + i)/i, every prefix an integer.
  unsigned __int128 c = 1;
  for (std::uint32_t i = 1; i <= d; ++i) {
    c = c * (n + i) / i;
    if (c > std::numeric_limits<std::size_t>::max()) return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(c);
}

std::size_t dd_generator_count(std::size_t m) {
  const std::size_t pairs = saturating_mul(m, m > 0 ? m - 1 : 0) / 2;
  const std::size_t full = saturating_add(m, saturating_mul(18, pairs));
  if (full < kFullTableCeiling + 1) return full;
  return saturating_add(m, saturating_mul(2, pairs));
}

DdResult dd_search(const RatPoly& p, std::uint32_t d) {
  const std::size_t m = monomial_basis_size(p.nvars(), d);
  if (dd_generator_count(m) > kMaxDdGenerators) return {DdStatus::TooLarge, {}, m, dd_generator_count(m)};
  return dd_search_over(p, monomial_basis(p.nvars(), d));
}

DdResult dd_search_over(const RatPoly& p, const std::vector<Exponents>& basis) {
  const std::size_t n = p.nvars();
  const std::size_t m = basis.size();
  DdResult result{DdStatus::None, {}, m, dd_generator_count(m)};
  if (result.generators > kMaxDdGenerators) {
    result.status = DdStatus::TooLarge;
    return result;
  }
  const std::vector<Generator> gens = generators_of(m);

  // The coefficients of each q_g².
  std::vector<std::map<Exponents, long>> squares(gens.size());
  for (std::size_t g = 0; g < gens.size(); ++g) {
    for (const Entry& u : gens[g])
      for (const Entry& v : gens[g]) {
        // Ordered pairs are summed, so the cross term counts twice: m_i − 2·m_j yields 1, −4 and 4
        // for m_i², m_i·m_j and m_j².
        Exponents e(basis[u.k]);
        for (std::size_t s = 0; s < n; ++s) e[s] += basis[v.k][s];
        squares[g][e] += u.w * v.w;
      }
    std::erase_if(squares[g], [](const auto& kv) { return kv.second == 0; });
  }
  LinearProgram lp = coefficient_rows(p, gens.size(), [&](std::size_t g) -> const auto& { return squares[g]; });
  for (BigRat& c : lp.objective) c = BigRat(1, 1);

  const LpOutcome out = solve_exact(lp);
  if (out.status == LpStatus::Stopped) result.status = DdStatus::Stopped;
  // Other outcomes leave None, which speaks only for these generators: p may still be a sum of
  // squares of longer polynomials.
  if (out.status != LpStatus::Optimal) return result;
  for (std::size_t g = 0; g < gens.size(); ++g) {
    if (out.x[g].sign() <= 0) continue;
    RatPoly q(n);
    for (const Entry& u : gens[g]) q = q.add(RatPoly::monomial(n, basis[u.k], BigRat(u.w, 1)));
    push_square(result.squares, out.x[g], std::move(q));
  }
  result.status = DdStatus::Found;
  return result;
}

}  // namespace vantorel::sos
